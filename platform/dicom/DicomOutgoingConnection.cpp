/*
 * Runs one outgoing association on a worker thread that alone opens, uses and frees it. Public
 * methods that need the network queue a task and return; the worker takes tasks one at a time in
 * order, and posts their completions to the owner through the dispatcher after each has ended.
 * Settings, the queue and the running flag are shared under one mutex, while atomics let other
 * threads see whether the association is open and shut its socket down. setDestination has to come
 * first: sendFiles and verify complete with an error while no association is open.
 */
#include "DicomOutgoingConnection.h"

#include "DicomCodecs.h"
#include "DicomMessageReceive.h"
#include "DicomNetUtil.h"
#include "DicomStoreSender.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/diutil.h>

#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace tavren::dicom {

namespace {

using Context = std::pair<std::string, std::vector<std::string>>;

// Every storage class is offered in these two, so defaultContexts compares the preferred syntax
// with both entries before it adds a context for it.
const std::vector<std::string> kUncompressed = {UID_LittleEndianExplicitTransferSyntax,
                                                UID_LittleEndianImplicitTransferSyntax};

// A file the peer answered with a failure: the file, the peer's status in hexadecimal with its
// meaning, and its Error Comment where it gave one.
std::string peerRefusal(const std::string& path, const DicomSendResult& r) {
  // Four hexadecimal digits with leading zeros, the way DICOM writes status codes: 272 becomes
  // 0110 and 42752 becomes A700.
  char code[8];
  std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(r.status));
  std::string text = path + ": the peer answered status " + code + " (" + DU_cstoreStatusString(r.status) + ")";
  if (!r.error.empty()) text += ": " + r.error;
  return text;
}

}  // namespace

// Shared by the connection object, its thread and the queued tasks. A queued task holds a pointer
// to the Impl that owns the queue, a cycle that ends when the task has run or when the destructor
// clears the queue.
struct DicomOutgoingConnection::Impl {
  DicomDispatcher& dispatcher;
  DicomOutgoingEvents* events;
  DicomOutgoingConfig config;
  DicomLogFunction log;
  // Cleared when the owner destroys the connection; events posted before
  // that and run after it are dropped.
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

  // Guards queue, running and quit, and the settings extraContexts, transferSyntax and quality.
  // The association state further down is not under it, because apart from the atomics only the
  // worker uses it.
  mutable std::mutex mutex;
  std::condition_variable cv;
  struct Task {
    std::string action;  // completion owed if the task fails (empty: none)
    std::string tag;
    std::function<void()> run;
  };
  std::deque<Task> queue;
  bool running = false;
  // Completions of the running action (the worker's alone), posted once it is over.
  std::vector<DicomActionResult> finished;
  bool quit = false;
  std::thread thread;

  // Settings, read by the worker at the start of each action.
  std::vector<Context> extraContexts;
  std::string transferSyntax;
  int quality = 0;

  // Worker-side association state.
  T_ASC_Network* net = nullptr;
  // Null while nothing is open; tasks test it before use, since an earlier task may have dropped
  // the association after a network error.
  T_ASC_Association* assoc = nullptr;
  std::vector<Context> proposed;
  DicomNode node;
  std::string callingAe;
  // Written by the worker and read by isOpen from other threads, hence atomic.
  std::atomic<bool> open{false};
  // Raised from outside by abort() and the destructor. It stops sendFiles between two files and
  // makes dropAssociation abort where it would otherwise release.
  std::atomic<bool> abortRequested{false};
  // A copy of the association's descriptor, or -1, by which another thread can break off a
  // blocking call without touching `assoc`.
  std::atomic<int> socket{-1};

  Impl(DicomDispatcher& d, DicomOutgoingEvents* e, DicomOutgoingConfig c) : dispatcher(d), events(e), config(c) {}

  // An exception from the log function is swallowed, so that logging cannot turn a finished action
  // into a failed one.
  void logLine(DicomLogLevel level, const std::string& text) const {
    if (!log) return;
    try {
      log(level, text);
    } catch (...) {
    }
  }

  // Captures the flag and the events pointer by value rather than `this`, because the posted
  // function may run after the Impl is gone. Exceptions of the owner's handler stop here and do
  // not reach the dispatcher.
  void post(std::function<void(DicomOutgoingEvents*)> fn) {
    if (!events) return;
    auto flag = alive;
    auto* target = events;
    dispatcher.post([flag, target, fn] {
      if (!*flag) return;
      try {
        fn(target);
      } catch (...) {
      }
    });
  }

  // Held until the action is over: the owner, told of the completion, finds the connection
  // ready for the next action at once rather than at its next look.
  void complete(DicomActionResult result) { finished.push_back(std::move(result)); }

  // `action` and `tag` are used only when `run` throws: the loop then makes the failed completion
  // out of them. A run that returns normally must have called complete itself, or the owner hears
  // nothing.
  void enqueue(const std::string& action, const std::string& tag, std::function<void()> run) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back({action, tag, std::move(run)});
    }
    cv.notify_all();
  }

  void loop() {
    while (true) {
      Task task;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // quit alone does not end the loop while tasks remain; the destructor empties the queue in
        // the same locked section that sets quit.
        cv.wait(lock, [&] { return quit || !queue.empty(); });
        if (queue.empty()) break;  // quit with nothing left
        task = std::move(queue.front());
        queue.pop_front();
        // Set under the same lock as the pop, so ready() cannot catch a moment when the task has
        // left the queue but does not yet count as running.
        running = true;
      }
      std::string failure;
      try {
        task.run();
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "unexpected error";
      }
      if (!failure.empty()) {
        logLine(DicomLogLevel::Error, task.action + " failed: " + failure);
        if (!task.action.empty()) complete({task.action, task.tag, false, failure, Status::UnableToProcess});
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
      }
      // Comes after running is lowered; the other way round, an owner reacting to the completion
      // could still get false from ready().
      for (DicomActionResult& result : finished)
        post([result = std::move(result)](DicomOutgoingEvents* e) { e->onActionComplete(result); });
      finished.clear();
    }
    // The worker frees the association itself before its thread ends, so nothing of it is left
    // once the destructor's join returns.
    dropAssociation(true);
  }

  std::string peerText() const {
    return callingAe + " -> " + node.aeTitle + " (" + node.host + ":" + std::to_string(node.port) + ")";
  }

  // Copies the settings under the lock and builds the list without it. A preferred syntax outside
  // the uncompressed pair gets a context of its own, because a peer accepts just one transfer
  // syntax per context and could otherwise pick an uncompressed one. That makes 31 contexts
  // without such a syntax and 61 with one, before the extra ones.
  std::vector<Context> defaultContexts() {
    std::vector<Context> contexts;
    std::string ts;
    std::vector<Context> extra;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ts = transferSyntax;
      extra = extraContexts;
    }
    contexts.push_back({UID_VerificationSOPClass, kUncompressed});
    for (const auto& sop : commonStorageSopClasses()) {
      contexts.push_back({sop, kUncompressed});
      if (!ts.empty() && ts != kUncompressed[0] && ts != kUncompressed[1]) contexts.push_back({sop, {ts}});
    }
    for (auto& c : extra) contexts.push_back(c);
    return contexts;
  }

  // Can be called with nothing open. With `release` the peer is asked to end the association in
  // order, unless an abort was requested; without it the association is aborted, as after a
  // network error.
  void dropAssociation(bool release) {
    if (assoc) {
      // Forget the socket first: abort() must never shut down a number the
      // system has already handed to another connection.
      socket = -1;
      if (release && !abortRequested)
        ASC_releaseAssociation(assoc);
      else
        ASC_abortAssociation(assoc);
      ASC_destroyAssociation(&assoc);
      assoc = nullptr;
      // The exchange gives one closed event for each association that had been opened, however
      // often this is called.
      if (open.exchange(false)) post([](DicomOutgoingEvents* e) { e->onAssociationClosed(); });
    }
    // The network goes last, since the association was made on it.
    if (net) ASC_dropNetwork(&net);
    net = nullptr;
  }

  // Opens the association with the given contexts; error says why not.
  bool openWith(const std::vector<Context>& contexts, std::string& error) {
    dropAssociation(true);
    abortRequested = false;
    OFCondition cond = ASC_initializeNetwork(NET_REQUESTOR, 0, config.acseTimeoutSeconds, &net);
    T_ASC_Parameters* params = nullptr;
    if (cond.good()) cond = prepareRequestParameters(params, node, callingAe, config.maxPduSize);
    // DICOM requires odd context IDs from 1 to 255, so the loop ends after 128 contexts and
    // whatever comes later in the list is not proposed. Callers therefore put what they need most
    // in front.
    int id = 1;
    for (const auto& [sop, list] : contexts) {
      if (cond.bad() || id > 255) break;
      std::vector<const char*> ts;
      for (const auto& t : list) ts.push_back(t.c_str());
      cond = ASC_addPresentationContext(params, static_cast<T_ASC_PresentationContextID>(id), sop.c_str(), ts.data(),
                                        static_cast<int>(ts.size()));
      id += 2;
    }
    if (cond.bad()) {
      error = conditionText(cond);
      // Up to here the parameters belong to this function. Once they are passed to
      // openDicomAssociation below, they are no longer freed here, even when opening fails.
      if (params) ASC_destroyAssociationParameters(&params);
      if (net) ASC_dropNetwork(&net);
      return false;
    }
    ASC_setAPTitles(params, callingAe.c_str(), node.aeTitle.c_str(), nullptr);
    assoc = openDicomAssociation(net, params, config.acseTimeoutSeconds, error);
    if (!assoc) {
      ASC_dropNetwork(&net);
      return false;
    }
    proposed = contexts;
    socket = associationSocket(assoc);
    open = true;
    return true;
  }

  // The peer took the file's class in a syntax it can be sent in (the uncompressed ones are
  // always reachable by decompressing).
  bool accepted(const DicomFileInfo& f, const std::string& preferred) const {
    if (!assoc) return false;
    for (const std::string& ts : {preferred, f.transferSyntax, kUncompressed[0], kUncompressed[1]})
      if (!ts.empty() && ASC_findAcceptedPresentationContextID(assoc, f.sopClass.c_str(), ts.c_str()) != 0) return true;
    return false;
  }

  // Looks at what was proposed, where accepted looks at what the peer granted. A JPEG 2000 CT file
  // is not covered by the default contexts when no syntax is preferred, as they offer CT only
  // uncompressed; sendFiles then reopens so that the file can go out as stored.
  bool covered(const DicomFileInfo& f, const std::string& preferred) const {
    for (const auto& [sop, list] : proposed)
      if (sop == f.sopClass)
        for (const auto& ts : list)
          if (ts == f.transferSyntax || ts == preferred) return true;
    return false;
  }
};

DicomOutgoingConnection::DicomOutgoingConnection(DicomDispatcher& dispatcher, DicomOutgoingEvents* events,
                                                 DicomOutgoingConfig config)
    : d_(std::make_shared<Impl>(dispatcher, events, config)) {
  // The codecs are registered before the worker starts, since its tasks may convert pixels.
  registerDicomCodecs();
  d_->thread = std::thread([impl = d_] { impl->loop(); });
}

// The order matters. The flag falls first, so events already posted are dropped; then the waiting
// tasks are discarded without completions and quit is set. Shutting the socket down breaks off a
// network call in progress, without which the join could wait for a whole timeout.
DicomOutgoingConnection::~DicomOutgoingConnection() {
  *d_->alive = false;
  {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->queue.clear();
    d_->quit = true;
  }
  d_->abortRequested = true;
  if (int fd = d_->socket; fd >= 0) ::shutdown(fd, SHUT_RDWR);
  d_->cv.notify_all();
  if (d_->thread.joinable()) d_->thread.join();
}

void DicomOutgoingConnection::setLog(DicomLogFunction log) { d_->log = std::move(log); }

bool DicomOutgoingConnection::ready() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return !d_->running && d_->queue.empty();
}

bool DicomOutgoingConnection::isOpen() const { return d_->open; }

// Takes effect when the next association is opened; one already open keeps the contexts it was
// negotiated with.
void DicomOutgoingConnection::addPresentationContext(const std::string& abstractSyntax,
                                                     const std::vector<std::string>& transferSyntaxes) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->extraContexts.push_back({abstractSyntax, transferSyntaxes});
}

// Numbers the default contexts 1, 3, 5 and so on, as openWith does. It reads only settings under
// the lock, so it shows what would be proposed now, not what the open association holds.
std::vector<DicomPresentationContext> DicomOutgoingConnection::presentationContexts() const {
  std::vector<DicomPresentationContext> out;
  int id = 1;
  for (const auto& [sop, list] : d_->defaultContexts()) {
    DicomPresentationContext c;
    c.id = id;
    c.abstractSyntax = sop;
    c.offeredTransferSyntaxes = list;
    out.push_back(std::move(c));
    id += 2;
  }
  return out;
}

// sendFiles reads both values when its task starts, so a change also reaches batches that are
// queued but not yet running.
void DicomOutgoingConnection::setTransferSyntax(const std::string& uid, int quality) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->transferSyntax = uid;
  d_->quality = quality;
}

// The destination travels inside the task and is stored by the worker, so a batch queued earlier
// still goes to the old node.
void DicomOutgoingConnection::setDestination(const DicomNode& node, const std::string& callingAe) {
  auto impl = d_;
  impl->enqueue(DicomAction::SetDestination, {}, [impl, node, callingAe] {
    impl->node = node;
    impl->callingAe = callingAe;
    // The result starts out as a failure, and only the branch where the association opened turns
    // it into a success.
    DicomActionResult result{DicomAction::SetDestination, {}, false, {}, Status::UnableToProcess};
    std::string error;
    if (impl->openWith(impl->defaultContexts(), error)) {
      impl->logLine(DicomLogLevel::Info, "Association opened: " + impl->peerText());
      result.success = true;
      result.status = Status::Success;
    } else {
      impl->logLine(DicomLogLevel::Error, "Association failed: " + impl->peerText() + ": " + error);
      result.errorText = error;
      // Set for any reason openWith fails, not only when the host gave no answer.
      result.unreachable = true;
    }
    impl->complete(result);
  });
}

// Inspects all files first, reopens the association at most once if its contexts do not serve
// them, then sends them one by one. A file that fails does not stop the batch; an abort or a
// network error does. There is one completion for the whole batch, with the reasons joined by
// semicolons.
void DicomOutgoingConnection::sendFiles(const std::vector<std::string>& files, const std::string& tag,
                                        const std::vector<std::string>& listedInstances) {
  auto impl = d_;
  impl->enqueue(DicomAction::SendImages, tag, [impl, files, tag, listedInstances] {
    DicomActionResult result{DicomAction::SendImages, tag, false, {}, Status::UnableToProcess};
    if (!impl->assoc) {
      result.errorText = "no association is open";
      impl->complete(result);
      return;
    }
    std::string ts;
    int quality;
    {
      std::lock_guard<std::mutex> lock(impl->mutex);
      ts = impl->transferSyntax;
      quality = impl->quality;
    }
    std::vector<DicomFileInfo> infos;
    // Listed instances are matched to files by position; a list shorter than the files leaves the
    // rest with an empty one.
    for (std::size_t i = 0; i < files.size(); ++i)
      infos.push_back(listedInstances.empty() ? inspectDicomFile(files[i])
                                              : inspectStoredImage(files[i], i < listedInstances.size()
                                                                                 ? listedInstances[i]
                                                                                 : std::string()));
    // A file whose class or stored syntax the association did not propose
    // gets an association that does; so does one the peer did not accept on
    // it, so that only a peer asked for that very file can refuse its class.
    bool reopen = false;
    // Unreadable files do not count here, since no choice of contexts would help them.
    for (const auto& f : infos) reopen = reopen || (f.readable && (!impl->covered(f, ts) || !impl->accepted(f, ts)));
    if (reopen) {
      // The files' own contexts first: an association holds at most 128, and
      // the common ones after them are only for files still to come.
      std::vector<Context> contexts;
      std::set<std::pair<std::string, std::string>> added;
      for (const auto& f : infos) {
        // Each pair of class and stored syntax is handled once, so 500 slices of one CT series add
        // at most three contexts, not 1,500.
        if (!f.readable || !added.insert({f.sopClass, f.transferSyntax}).second) continue;
        contexts.push_back({f.sopClass, {f.transferSyntax}});
        contexts.push_back({f.sopClass, kUncompressed});
        if (!ts.empty() && ts != f.transferSyntax) contexts.push_back({f.sopClass, {ts}});
      }
      // The defaults repeat some of the pairs above, which is allowed because each context has its
      // own ID.
      for (auto& c : impl->defaultContexts()) contexts.push_back(std::move(c));
      std::string error;
      if (!impl->openWith(contexts, error)) {
        impl->logLine(DicomLogLevel::Error, "Association failed: " + impl->peerText() + ": " + error);
        result.errorText = error;
        result.unreachable = true;
        impl->complete(result);
        return;
      }
    }
    // A failure replaces whatever is here, while a warning only replaces success: success,
    // warning, failure, success ends on the failure. Of two failures the later one stays.
    uint16_t worst = Status::Success;
    std::string errors;
    for (const auto& f : infos) {
      if (impl->abortRequested) {
        worst = Status::UnableToProcess;
        errors = "aborted";
        break;
      }
      // Only noted for the owner; the file is still handed to sendDicomFile, whose result decides
      // what is reported.
      if (f.readable && !impl->accepted(f, ts)) result.notAccepted = true;
      DicomSendResult r = sendDicomFile(impl->assoc, f, ts, quality, impl->config.dimseTimeoutSeconds);
      if (r.sent) result.answered = true;
      // Posted right away for each file, sent or not, so the owner can follow progress while the
      // completion waits for the end.
      impl->post([tag](DicomOutgoingEvents* e) { e->onActionUpdate(DicomAction::SendImages, tag); });
      if (!r.sent || isFailureStatus(r.status)) {
        worst = r.sent ? r.status : Status::UnableToProcess;
        const std::string why = r.sent ? peerRefusal(f.path, r) : r.error.empty() ? f.path : r.error;
        errors += (errors.empty() ? "" : "; ") + why;
        impl->logLine(DicomLogLevel::Error, "Sending " + f.path + " to " + impl->peerText() + " failed: " + why);
      } else if (worst == Status::Success && r.status != Status::Success) {
        worst = r.status;
      }
      // The exchange can no longer be trusted to be in step, so the association is aborted rather
      // than released and the remaining files are not tried.
      if (r.networkError) {
        impl->dropAssociation(false);
        break;
      }
    }
    result.status = worst;
    // A warning status still counts as success as long as no file left an error text.
    result.success = !isFailureStatus(worst) && errors.empty();
    result.errorText = errors;
    impl->complete(result);
  });
}

void DicomOutgoingConnection::verify() {
  auto impl = d_;
  impl->enqueue(DicomAction::Sendverify, {}, [impl] {
    DicomActionResult result{DicomAction::Sendverify, {}, false, {}, Status::UnableToProcess};
    // Context IDs start at 1, so 0 stands both for no association and for a peer that did not
    // accept verification; the text below tells them apart.
    T_ASC_PresentationContextID id =
        impl->assoc ? ASC_findAcceptedPresentationContextID(impl->assoc, UID_VerificationSOPClass) : 0;
    if (id == 0) {
      result.errorText = impl->assoc ? "the peer did not accept verification" : "no association is open";
    } else {
      DIC_US status = 0;
      std::string comment;
      const OFCondition cond = checkedEcho(impl->assoc, impl->config.dimseTimeoutSeconds, status, comment);
      // An answer with another status than success leaves the association open; only a failed
      // exchange drops it.
      if (cond.good()) {
        result.status = status;
        result.success = status == Status::Success;
      } else {
        result.errorText = "C-ECHO failed: " + conditionText(cond);
        impl->dropAssociation(false);
      }
    }
    impl->complete(result);
  });
}

// Queued like the others, so actions asked for earlier finish first. It completes with success
// even when nothing was open.
void DicomOutgoingConnection::close() {
  auto impl = d_;
  impl->enqueue(DicomAction::Close, {}, [impl] {
    impl->dropAssociation(true);
    impl->complete({DicomAction::Close, {}, true, {}, Status::Success});
  });
}

// Works in two halves. The calling thread raises the flag and shuts the socket down at once, while
// freeing the association is left to the worker, which may still be using it. The queued half has
// no action name and gives no completion of its own; the interrupted action reports its own.
void DicomOutgoingConnection::abort() {
  auto impl = d_;
  impl->abortRequested = true;
  // Unblocks a send or receive in progress; the action then fails.
  if (int fd = impl->socket; fd >= 0) ::shutdown(fd, SHUT_RDWR);
  impl->enqueue({}, {}, [impl] {
    impl->abortRequested = true;
    impl->dropAssociation(false);
    impl->abortRequested = false;
  });
}

}  // namespace tavren::dicom
