#pragma once
// A series load under the "Open DICOMDIR contents" wait window: the load drives the window's lower
// line and bar and stops on its Cancel. An object that was never created as a window never
// cancels, and the loader counts the files in its own window instead.

#include "viewer/app/MCImageList.h"
#include "viewer/ui/controls/MCDlgWait.h"
#include "viewer/ui/controls/PumpMessages.h"

namespace tavren::media {

class WaitForDicomdirProgress : public viewer::MCSeriesProgress {
public:
    explicit WaitForDicomdirProgress(ui::MCDlgWaitForDICOMDIR* window) : window_(window) {}
    void SetRange(std::int32_t lower, std::int32_t upper) override
    {
        if (window_ && window_->IsWindow() && window_->m_ProgressLower)
            window_->m_ProgressLower->SetRange(lower, upper);
    }
    void SetPosition(std::int32_t position) override
    {
        if (window_ && window_->IsWindow() && window_->m_ProgressLower)
            window_->m_ProgressLower->SetPos(position);
    }
    void SetText(const std::string& text) override
    {
        if (!window_ || !window_->IsWindow())
            return;
        window_->m_strLower = QString::fromStdString(text);
        window_->UpdateData();
        window_->raise();
    }
    void PumpMessages() override { ui::PumpMessages(); }
    bool Cancelled() const override { return window_ && window_->Cancelled(); }
    bool HasWindow() const override { return window_ && window_->IsWindow(); }

private:
    ui::MCDlgWaitForDICOMDIR* window_;
};

}  // namespace tavren::media
