#pragma once
// The proxies the user configured for the whole system, as the system holds them. Linux: the variables
// curl reads (https_proxy, http_proxy, all_proxy, no_proxy; each in lower case first, then upper case,
// except http_proxy, which is read in lower case only, since a CGI program's HTTP_PROXY may come from a
// request header). Windows: the user's Internet settings (the static proxy and its bypass list; an automatic
// configuration script is not run).
#include <string>

namespace platform {

struct SystemProxy {
  // Proxy URLs ("http://user:password@host:port", "socks5://host:port", a bare "host:port"); empty: direct.
  std::string ForHttp;
  std::string ForHttps;
  // Hosts reached directly: names, domains (".example.com", "*.example.com"), addresses or patterns with "*",
  // separated by commas, semicolons or blanks; "*" alone for every host; "<local>" for names without a dot.
  std::string Bypass;
};

SystemProxy ReadSystemProxy();

}  // namespace platform
