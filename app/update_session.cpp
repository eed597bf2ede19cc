#include "app/update_session.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "app/addon_folder.h"
#include "app/list_copy.h"
#include "app/server_setup.h"
#include "app/settings.h"
#include "platform/fs/program_folder.h"
#include "platform/fs/whole_file.h"
#include "platform/http/rate_limiter.h"
#include "platform/http/system_proxy.h"
#include "platform/text/system_language.h"
#include "platform/threads/processor_affinity.h"
#include "update/run/digest_ahead.h"
#include "update/run/pass_profile.h"

namespace vornak {

std::string NormalizeServerBase(const std::string& url) {
  if (!url.empty() && url.back() == '/') return url;
  return url + "/";
}

http::TProxies ProxiesFor(const std::string& iniPath) {
  if (std::optional<http::TProxies> chosen = http::ProxiesFromSetting(LoadProxySetting(iniPath))) {
    return std::move(*chosen);
  }
  return http::SystemProxies();
}

TSessionSetup MakeSessionSetup(const TOptions& options) {
  TSessionSetup setup;
  setup.programDir = AddonFolder(options.dir);
  const std::string iniPath = setup.programDir + kSettingsFileName;
  const std::optional<std::string> server =
      ServerInUse(options.server, LoadServerSetting(iniPath), VORNAK_SERVER_URL);
  if (!server) throw ENoServer(NoServerText(iniPath));
  setup.serverBase = NormalizeServerBase(*server);
  setup.siteUrl = SiteInUse(VORNAK_SITE_URL, setup.serverBase);
  setup.stallLimit = options.stallLimit;
  if (options.connections) {
    setup.connections = *options.connections;
  } else {
    setup.connections =
        LoadConnectionsSetting(setup.programDir + kSettingsFileName).value_or(kDefaultConnections);
  }
  setup.limitRate = options.limitRate
                        ? *options.limitRate
                        : LoadLimitRateSetting(setup.programDir + kSettingsFileName).value_or(0);
  setup.koreanUi = SystemLanguageIsKorean();
  setup.proxies = ProxiesFor(iniPath);
  setup.listPublicKey = LoadListKeySetting(setup.programDir + kSettingsFileName);
  if (setup.listPublicKey.empty()) setup.listPublicKey = VORNAK_LIST_PUBLIC_KEY;
  if (const char* profile = std::getenv("VORNAK_PASS_PROFILE")) setup.profilePath = profile;
  setup.requestsInFlight =
      RequestsInFlight(setup.connections, std::getenv("VORNAK_REQUESTS_IN_FLIGHT"));
  return setup;
}

std::size_t RequestsInFlight(unsigned connections, const char* variable) {
  if (connections <= 1) return 1;
  if (variable != nullptr) {
    const std::string_view text = variable;
    if (!text.empty() && text.size() <= 2 &&
        text.find_first_not_of("0123456789") == std::string_view::npos) {
      const std::size_t value = static_cast<std::size_t>(std::stoul(std::string(text)));
      if (value >= 1 && value <= 16) return value;
    }
  }
  return http::THttpCli::kPipelineDepth;
}

namespace {

http::TFetchPool::TSettings PoolSettings(const TSessionSetup& setup) {
  http::TFetchPool::TSettings settings;
  settings.connections = setup.connections;
  settings.depth = setup.requestsInFlight;
  settings.stallLimit = setup.stallLimit;
  settings.proxies = setup.proxies;
  settings.nearServer = kNearServer;
  // One cap for every connection of the session's passes.
  if (setup.limitRate > 0) {
    settings.rateLimiter = std::make_shared<http::TRateLimiter>(setup.limitRate);
  }
  return settings;
}

}  // namespace

TUpdateSession::TUpdateSession(TUiQueue& ui, TSessionSetup setup)
    : FetchPool1(PoolSettings(setup)),
      HttpCli1(FetchPool1.Own()),
      OneThread1(ui),
      FUi(ui),
      FSetup(std::move(setup)),
      FListFetch(FSetup.programDir + kListCopyName),
      FUpdateList(std::make_unique<TUpdateInfo>()) {
  OneThread1.NoCreateOnRun = true;
  // Every processor the program may use, not processor 0 alone: there the system's interrupts
  // and often the game's own main thread run, and a program started on other processors (a
  // launcher's choice, taskset) would find its pass moved off them.
  OneThread1.AffinityMask = ProcessorMaskOfProgram();
  OneThread1.onExecute = [this](std::atomic<void*>& data, worker::TAloneThread& thread) {
    OneThread1Execute(data, thread);
  };
  // A stop that comes before the thread's body begins skips the job, and with it the job's last
  // steps; without them the button would keep its running caption for good.
  OneThread1.onTerminate = [this](worker::TAloneThread&) {
    if (!FJobStarted.exchange(false)) JobEnded();
  };
}

TUpdateSession::~TUpdateSession() {
  HttpCli1.OnDocBegin = nullptr;
  HttpCli1.OnDocData = nullptr;
}

bool TUpdateSession::StartPass() {
  FUserBreak = false;
  FOutcome = OutcomeOpen;
  const bool wasIdle = OneThread1.IsIdle();
  OneThread1.Start(nullptr);
  // A thread was made when one is listed now, or when its job has already run to its end (a pass
  // whose list fetch fails at once can): the job's last steps are handed to this thread and
  // cannot have run yet, so FJobRunning still tells.
  return wasIdle && (!OneThread1.IsIdle() || FJobRunning.load());
}

void TUpdateSession::RequestStop() {
  int open = OutcomeOpen;
  if (!FOutcome.compare_exchange_strong(open, OutcomeStopped) && open == OutcomeDecided) return;
  FUserBreak = true;
  FAutoUpdate = false;
  // The stop is requested and the worker told before its transfer is aborted. The abort wakes
  // the worker at once, and a worker that did not see the stop yet would count its progress step,
  // which could let the pass count itself complete and write its closing line before "User
  // Break".
  OneThread1.Stop(false);
  FetchPool1.AbortAll();
}

bool TUpdateSession::Idle() const {
  return !FJobRunning.load() && OneThread1.IsIdle();
}

void TUpdateSession::OneThread1Execute(std::atomic<void*>&, worker::TAloneThread& thread) {
  FJobStarted = true;
  FJobRunning = true;
  FWorker = &thread;
  try {
    if (FSetup.profilePath.empty()) {
      RunUpdate(*this, PassInputs());
    } else {
      ProfiledPass();
    }
    // From here on a stop changes nothing: one that came first has its line.
    int open = OutcomeOpen;
    const bool stopped = !FOutcome.compare_exchange_strong(open, OutcomeDecided);
    if (stopped || FUserBreak) AddLine(clRed, kUserBreakText);
  } catch (const std::exception& error) {
    FAutoRun = false;
    FAutoUpdate = false;
    AddLine(clRed, error.what());
  } catch (...) {
    FAutoRun = false;
    FAutoUpdate = false;
    AddLine(clRed, "Unknown error");
  }
  FWorker = nullptr;
  // The close timer and the idle caption change what is shown, so they happen on the UI thread;
  // they must happen after a stop too, which Sync would skip.
  FUi.Post([this] {
    FJobRunning = false;
    JobEnded();
  });
}

void TUpdateSession::ProfiledPass() {
  FProfile = std::make_unique<TPassProfile>();
  const auto start = std::chrono::steady_clock::now();
  RunUpdate(*this, PassInputs());
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::ofstream out(FSetup.profilePath, std::ios::app);
  out << FProfile->Line(wall.count()) << '\n';
  FProfile.reset();
}

void TUpdateSession::SetCounterText(const std::string& text) {
  FCounterText = text;
}

bool TUpdateSession::StopSeen() const {
  if (FUserBreak.load()) return true;
  worker::TAloneThread* const thread = FWorker.load();
  return thread == nullptr || thread->Terminated();
}

// The counter and the progress step are posted, not sent: the pass goes on at once and the UI
// thread shows them at its own pace, in order with the log. A wait for the UI thread at every
// entry cost a scheduler slice each on a busy machine, which made a pass with nothing to do
// dozens of times slower there (docs/performance.md). The decision to skip a step is made
// here, when the step is made, so that what is counted and what is shown are the same steps.
void TUpdateSession::PostIncLabel() {
  if (StopSeen()) return;
  FUi.Post([this, text = FCounterText] { IncLabel(text); });
}

void TUpdateSession::PostIncProgress() {
  if (StopSeen()) return;
  FProgressSteps.fetch_add(1);
  FUi.Post([this] { StepProgress(); });
}

void TUpdateSession::SetProgressRange(int maximum, int minimum, int position) {
  FProgressSteps = position;
  FUi.Post([this, maximum, minimum, position] { ApplyProgressRange(maximum, minimum, position); });
}

int TUpdateSession::ProgressPosition() {
  return FProgressSteps.load();
}

TPassInputs TUpdateSession::PassInputs() {
  TPassInputs inputs;
  inputs.programDir = FSetup.programDir;
  inputs.serverBase = FSetup.serverBase;
  inputs.koreanUi = FSetup.koreanUi;
  inputs.listPublicKey = FSetup.listPublicKey;
  inputs.utcNow = UtcNowSeconds();
  inputs.digestHelpers = TDigestAhead::HelperCount();
  inputs.profile = FProfile.get();
  inputs.questions = this;
  inputs.fetch = this;
  inputs.pool = &FetchPool1;
  inputs.sequences = this;
  inputs.reader = &XML1;
  inputs.list = FUpdateList.get();
  return inputs;
}

std::uint64_t TUpdateSession::AppliedListSequence() {
  return LoadListSequence(FSetup.programDir + kSettingsFileName);
}

void TUpdateSession::StoreAppliedListSequence(std::uint64_t sequence) {
  SaveListSequence(FSetup.programDir + kSettingsFileName, sequence);
}

std::optional<std::string> TUpdateSession::PreviousList() {
  if (FSetup.connections <= 1) return std::nullopt;
  const std::optional<std::string> text = fs::ReadWholeFile(FSetup.programDir + kListCopyName);
  if (!text) return std::nullopt;
  std::optional<TListCopy> copy = ParseListCopy(*text);
  if (!copy) return std::nullopt;
  return std::move(copy->bytes);
}

http::TBodyBuffer TUpdateSession::HttpGet(const std::string& address) {
  // The entry whose turn it is: under a cap, its reads go before those of the transfers ahead.
  http::THttpCli::TGetOptions options;
  options.firstInLine = true;
  return HttpCli1.Get(address, options);
}

void TUpdateSession::HttpGetInto(const std::string& address, http::ABodySink& sink,
                                 const std::string& extraFields) {
  // The entry whose turn it is: under a cap, its reads go before those of the transfers ahead.
  http::THttpCli::TGetOptions options;
  options.firstInLine = true;
  options.sink = &sink;
  options.extraFields = extraFields;
  HttpCli1.Get(address, options);
}

http::TBodyBuffer TUpdateSession::HttpGetList(const std::string& address, std::uint64_t limit) {
  if (FSetup.connections <= 1) {
    http::THttpCli::TGetOptions options;
    options.bodyLimit = limit;
    return HttpCli1.Get(address, options);
  }
  return FListFetch.Fetch(HttpCli1, address, limit);
}

void TUpdateSession::BodyKept(std::uint64_t bytes) {
  if (bytes > 0 && HttpCli1.OnDocData) HttpCli1.OnDocData(nullptr, static_cast<std::size_t>(bytes));
}

void TUpdateSession::ReplayBodyEvents(const TBodySizes& bodies) {
  for (const std::uint64_t size : bodies) {
    if (HttpCli1.OnDocBegin) HttpCli1.OnDocBegin();
    if (size > 0 && HttpCli1.OnDocData) {
      HttpCli1.OnDocData(nullptr, static_cast<std::size_t>(size));
    }
  }
}

}  // namespace vornak
