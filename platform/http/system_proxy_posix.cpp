/*
 * Takes the proxies from the environment alone, asking no other source.
 */
#include "platform/http/system_proxy.h"

namespace vornak::http {

TProxies SystemProxies() {
  return ProxiesFromEnvironment();
}

}  // namespace vornak::http
