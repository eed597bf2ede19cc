// What the window and the console front end share: the components of an update pass (the HTTP
// client, the XML reader, the update list, the background worker), the shared flags, and the
// worker's job that runs the pass. Each front end derives from it and supplies the log, the
// progress display and what happens when a job has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/list_copy.h"
#include "app/options.h"
#include "platform/http/fetch_pool.h"
#include "platform/http/http_client.h"
#include "platform/uiqueue/ui_queue.h"
#include "platform/xml/xml_document.h"
#include "update/list/update_list.h"
#include "update/run/pass_profile.h"
#include "update/run/update_run.h"
#include "worker/one_thread.h"

namespace vornak {

inline constexpr const char* kUserBreakText = "User Break";

// Transfers at once by default, by measurement (docs/performance.md): over a long round trip 6
// are well ahead of 4 and close to 8, and 6 is no more than a browser opens to one server,
// polite to a small one.
inline constexpr unsigned kDefaultConnections = 6;
// A server whose answer to the list comes within this is near (this machine, a local network):
// a pass then fetches over two connections, however many it may use (http::LoopsToRun).
inline constexpr std::chrono::microseconds kNearServer{2000};

struct TSessionSetup {
  std::string programDir;  // with its trailing separator
  std::string serverBase;  // "http://host/POI_files/"
  std::string siteUrl;     // what the link label shows and opens (SiteInUse)
  std::chrono::milliseconds stallLimit{30000};
  // How many transfers a pass may run at once: --connections, else [CONFIG] CONNECTIONS, else
  // kDefaultConnections. 1: each file is fetched at its turn on a connection of its own.
  unsigned connections = 1;
  // The cap on the bytes a second that all transfers of a pass receive together: --limit-rate,
  // else [CONFIG] LIMITRATE, else none. 0: no cap.
  std::uint64_t limitRate = 0;
  // The proxies: [CONFIG] PROXY when it is "none" or a proxy address, else the conventional
  // variables (http_proxy, https_proxy, no_proxy).
  http::TProxies proxies;
  bool koreanUi = false;
  // The publisher's public key for signed lists: [CONFIG] LISTKEY, else the built-in one
  // (VORNAK_LIST_PUBLIC_KEY); empty text takes lists unsigned.
  std::string listPublicKey;
  // VORNAK_PASS_PROFILE: a file to which each pass appends where its time went (one line,
  // update/run/pass_profile.h; bench/compare reads it). Empty: no profile is kept.
  std::string profilePath;
  // Requests each connection of the transfers ahead sends before their answers: see
  // RequestsInFlight.
  std::size_t requestsInFlight = 1;
};

// The setup both front ends start from: the add-on folder from --dir (else the program's own),
// the server from --server, else [CONFIG] SERVER of the settings file, else the built-in one
// (throws ENoServer, app/server_setup.h, when that is the placeholder); the site the link label
// shows; the stall limit; the connections and the bandwidth cap from their options, else the
// settings file; the text set from the system's language.
TSessionSetup MakeSessionSetup(const TOptions& options);

// The proxies for a pass from the add-on folder whose settings file is `iniPath`: [CONFIG] PROXY
// when it is "none" or a proxy address, else the conventional variables.
http::TProxies ProxiesFor(const std::string& iniPath);

// Requests in flight on each connection of the transfers ahead (the fetch pool's depth) for
// `connections` connections: THttpCli::kPipelineDepth, or the value of the environment variable
// VORNAK_REQUESTS_IN_FLIGHT when it is a number from 1 to 16 (`variable`; null when unset), which
// bench/compare sets to 1 for its pass one request at a time; 1 with one connection, whose
// requests are the plain ones.
std::size_t RequestsInFlight(unsigned connections, const char* variable);

// The server base address as the pass joins it: a missing final "/" is added, so that
// "http://host/POI_files" and "http://host/POI_files/" name the same folder.
std::string NormalizeServerBase(const std::string& url);

class TUpdateSession : public APassReport,
                       public APassQuestions,
                       public APassFetch,
                       public AListSequences {
 public:
  // UI thread: makes the components. The worker runs OneThread1Execute; NoCreateOnRun is set
  // and AffinityMask names the processors the program may use (ProcessorMaskOfProgram).
  TUpdateSession(TUiQueue& ui, TSessionSetup setup);
  // UI thread. The owner ends a running pass first (RequestStop, then wait until Idle()).
  ~TUpdateSession() override;

  // Every connection of the session's passes; its own client is the pass's (HttpCli1).
  http::TFetchPool FetchPool1;
  http::THttpCli& HttpCli1;
  xml::TXmlDocument XML1;
  worker::TOneThread OneThread1;

  // UI thread: starts a pass on the worker (the idle button's click): clears the stop request
  // and calls Start. Returns false when no thread was made because the previous job is still
  // ending.
  bool StartPass();
  // UI thread: what the running button's click does: sets the stop request, clears automatic
  // mode, tells the worker to stop without waiting and aborts the transfer in progress. Nothing
  // once the job is past its last look at the stop request: the pass's outcome is then what its
  // log says ("Done." without "User Break" is a clean pass), and a late stop does not change it.
  void RequestStop();
  // Any thread: no job running and the worker idle.
  bool Idle() const;

  // The update list, made with the session and released by ReleaseUpdateList (the window's close
  // sequence); a pass must not run any more then.
  void ReleaseUpdateList() { FUpdateList.reset(); }

  // What the pass reports (the log's lines come from each front end).
  void SetCounterText(const std::string& text) override;
  void PostIncLabel() override;
  void PostIncProgress() override;
  void SetProgressRange(int maximum, int minimum, int position) override;
  int ProgressPosition() override;
  void ClearAutoMode() override { FAutoUpdate = false; }
  void ReplayBodyEvents(const TBodySizes& bodies) override;
  void BodyKept(std::uint64_t bytes) override;

  // What the pass asks (the protection choice comes from each front end).
  bool StopRequested() override { return FUserBreak.load(); }

  // The pass's own transfers, on the pool's own client (HttpCli1).
  http::TBodyBuffer HttpGet(const std::string& address) override;
  void HttpGetInto(const std::string& address, http::ABodySink& sink,
                   const std::string& extraFields) override;
  // With more than one connection, the list is asked for conditionally against the copy kept in
  // the add-on folder (app/list_copy.h); with one, every request is the plain one.
  http::TBodyBuffer HttpGetList(const std::string& address, std::uint64_t limit) override;
  void ListAccepted() override { FListFetch.Accepted(); }
  // The kept copy's list; with one connection no copy is kept, so there is none.
  std::optional<std::string> PreviousList() override;
  bool DropKeptList() override { return FSetup.connections > 1 && FListFetch.DropKept(); }

  // [CONFIG] LISTSEQ of the add-on folder's settings file.
  std::uint64_t AppliedListSequence() override;
  void StoreAppliedListSequence(std::uint64_t sequence) override;

  // The worker's: what a pass is given, from the setup and the session's parts.
  TPassInputs PassInputs();

  // Any thread: automatic mode ("/AUTO", or the console's pass) still set. It is cleared by a
  // stop, a failed pass and an error, so after an automatic pass it tells the pass ended clean.
  bool AutoMode() const { return FAutoUpdate.load(); }

  const TSessionSetup& Setup() const { return FSetup; }

 protected:
  // Shared flags (FUserBreak and FAutoUpdate are the pass's; FWorker is the running thread).
  std::atomic<bool> FUserBreak{false};
  std::atomic<bool> FAutoUpdate{false};
  std::atomic<bool> FAutoRun{false};
  std::atomic<worker::TAloneThread*> FWorker{nullptr};
  // Whether a stop may still change the pass's outcome: open while the pass runs, stopped once a
  // stop came, decided once the job is past its last look at the stop request.
  enum TOutcome : int { OutcomeOpen, OutcomeStopped, OutcomeDecided };
  std::atomic<int> FOutcome{OutcomeOpen};

  // The worker's job: runs the pass, reports a stop or an error, then hands JobEnded to the UI
  // thread (also after a stop, so not through Sync).
  void OneThread1Execute(std::atomic<void*>& data, worker::TAloneThread& thread);

  // Any thread: a stop has been requested, or the running thread has been told to stop. The
  // pass's counter and progress steps are skipped from then on, as the worker's Sync skips its
  // calls.
  bool StopSeen() const;

  // What each front end shows. UI thread unless said otherwise.
  // Shows the entry counter text the pass set for this step.
  virtual void IncLabel(const std::string& counterText) = 0;
  // Steps the progress display by one (the count the pass reads is kept by the session, on the
  // pass's side).
  virtual void StepProgress() = 0;
  // The range the pass set, handed over from the worker in order with the log.
  virtual void ApplyProgressRange(int maximum, int minimum, int position) = 0;
  // The job's last steps: enable the close timer in the automatic modes, the idle caption.
  virtual void JobEnded() = 0;

  TUiQueue& FUi;

 private:
  // RunUpdate with its profile kept and appended to the profile file.
  void ProfiledPass();

  TSessionSetup FSetup;
  TListFetch FListFetch;  // the worker's, during a pass
  std::unique_ptr<TUpdateInfo> FUpdateList;
  std::string FCounterText;  // the worker's: written and posted by it
  // The progress position as the pass has made it: the range's position, then one for each step
  // posted. Written by the worker; atomic for a reader on the UI thread.
  std::atomic<int> FProgressSteps{0};
  std::atomic<bool> FJobRunning{false};
  // Whether the current thread got as far as the job; a thread stopped before its body began
  // never runs it, and its end is then seen in onTerminate instead.
  std::atomic<bool> FJobStarted{false};
  std::unique_ptr<TPassProfile> FProfile;  // the worker's, during a profiled pass
};

}  // namespace vornak
