// The proxies the user's system names, for when the program's own setting ([CONFIG] PROXY) does
// not choose: on Windows the user's system proxy setting, on Linux the conventional variables.
#pragma once

#include "platform/http/proxy.h"

namespace vornak::http {

// Windows: the user's "Internet Settings" (ProxyEnable, ProxyServer, ProxyOverride) when their
// proxy is on, else the variables as elsewhere. Elsewhere: http_proxy, https_proxy and no_proxy
// (upper case too) from the environment. Any thread.
TProxies SystemProxies();

}  // namespace vornak::http
