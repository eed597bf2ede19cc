// The OpenSSL layer's context, with the system's trust store read into it: made once for the
// process and shared by every client, whichever thread makes the first connection.
#include "platform/http/tls_layer.h"

#include <gtest/gtest.h>

#include <asio.hpp>
#include <memory>
#include <thread>
#include <vector>

namespace vornak::http {
namespace {

TEST(OpenSslLayer, EveryClientSharesOneContext) {
  constexpr int kClients = 4;
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> sockets;
  for (int i = 0; i < kClients; ++i) sockets.emplace_back(io);
  std::vector<std::shared_ptr<TTlsContext>> contexts(kClients);
  std::vector<std::unique_ptr<TTlsLayer>> layers(kClients);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kClients; ++i) {
      threads.emplace_back([&, i] {
        layers[i] = MakeTlsLayer(contexts[i], sockets[i], i % 2 ? "localhost" : "127.0.0.1");
      });
    }
  }
  ASSERT_NE(contexts[0], nullptr);
  for (int i = 0; i < kClients; ++i) {
    EXPECT_NE(layers[i], nullptr) << i;
    EXPECT_EQ(contexts[i], contexts[0]) << i;
  }

  // A client's later connections keep the context it has.
  std::shared_ptr<TTlsContext> kept = contexts[1];
  asio::ip::tcp::socket another(io);
  EXPECT_NE(MakeTlsLayer(kept, another, "localhost"), nullptr);
  EXPECT_EQ(kept, contexts[1]);
}

}  // namespace
}  // namespace vornak::http
