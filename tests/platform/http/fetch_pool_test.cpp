// The fetch pool's connection loops (TFetchPool): the jobs a source hands out, fetched on the
// loops' connections, and what the loops leave the server once they have ended.
#include "platform/http/fetch_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/scripted_server.h"

namespace vornak::http {
namespace {

using namespace std::chrono_literals;
using test::TScriptedServer;

std::string Text(const TBodyBuffer& body) {
  std::string out;
  for (auto piece : body.RemainingPieces()) out.append(piece.data(), piece.size());
  return out;
}

// Hands out one job per address, to any loop that asks, and keeps each job's outcome: its body,
// or "error: " and the error's text.
class TListSource : public TFetchPool::ASource {
 public:
  explicit TListSource(std::vector<std::string> addresses) : FAddresses(std::move(addresses)) {
    for (std::size_t i = 0; i < FAddresses.size(); ++i) {
      FSinks.push_back(std::make_unique<TMemorySink>());
    }
    FOutcomes.resize(FAddresses.size(), "not completed");
  }

  bool NextJob(TFetchPool::TJob& job) override { return ReadyJob(job); }

  bool ReadyJob(TFetchPool::TJob& job) override {
    std::lock_guard lock(FMutex);
    if (FNext == FAddresses.size()) return false;
    const std::size_t index = FNext++;
    job.address = FAddresses[index];
    job.options.sink = FSinks[index].get();
    job.done = [this, index](std::exception_ptr failure) { Done(index, failure); };
    return true;
  }

  std::vector<std::string> Outcomes() const {
    std::lock_guard lock(FMutex);
    return FOutcomes;
  }

 private:
  void Done(std::size_t index, std::exception_ptr failure) {
    std::string outcome;
    if (!failure) {
      outcome = Text(FSinks[index]->Body());
    } else {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& error) {
        outcome = std::string("error: ") + error.what();
      }
    }
    std::lock_guard lock(FMutex);
    FOutcomes[index] = std::move(outcome);
  }

  std::vector<std::string> FAddresses;
  std::vector<std::unique_ptr<TMemorySink>> FSinks;
  mutable std::mutex FMutex;
  std::size_t FNext = 0;
  std::vector<std::string> FOutcomes;
};

// Loops whose source has no more jobs close their connections, whatever the server kept open:
// a server that then takes one connection at a time takes the own client's.
TEST(FetchPool, LoopsThatEndLeaveTheServerItsConnections) {
  const std::string kept = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody";
  struct TCase {
    const char* name;
    test::TServerAction answer;
    std::size_t depth;
  };
  const TCase cases[] = {
      {"kept connections, one request at a time", test::SendAndKeep(kept), 1},
      {"kept connections, requests in flight", test::SendAndKeep(kept), THttpCli::kPipelineDepth},
      // Framed by chunks without "close": kept by the client, though the server closed its end.
      {"chunked HTTP/1.1 answers, the server's end closed",
       test::SendAndClose(test::ChunkedResponse("200 OK", "body", 3)), THttpCli::kPipelineDepth},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedServer server;
    server.SetFallback(c.answer);
    TFetchPool::TSettings settings;
    settings.connections = 4;
    settings.depth = c.depth;
    settings.stallLimit = 10s;
    settings.retryPauses = {10ms, 20ms};
    TFetchPool pool(settings);
    std::vector<std::string> addresses;
    for (int i = 0; i < 12; ++i) {
      // Appended, not "/" + std::to_string(i): g++ 12 at -O3 warns, wrongly, of an overlap.
      std::string path = "/";
      addresses.push_back(server.Url(path.append(std::to_string(i))));
    }
    TListSource source(addresses);
    pool.RunLoops(source);
    pool.StopLoops();
    EXPECT_EQ(source.Outcomes(), std::vector<std::string>(addresses.size(), "body"));
    EXPECT_GE(server.Connections(), 1u);
    server.SetMaxOpen(1);
    std::string own;
    try {
      own = Text(pool.Own().Get(server.Url("/own")));
    } catch (const EHttpError& error) {
      own = std::string("error: ") + error.what();
    }
    EXPECT_EQ(own, "body");
  }
}

}  // namespace
}  // namespace vornak::http
