#pragma once
// The result subsystem's windows with the client's window factory: the doctor, radiologist and
// coded-exam pickers, the area list, the signature pictures window, the template catalogue with
// its add and edit windows, and "Add Area". Callers use the shared instance of a picker
// (DefaultFormAs<frmSelectDoc>("frmSelectDoc")), which outlives each showing.

namespace tavren::client {

void RegisterResultForms();

}  // namespace tavren::client
