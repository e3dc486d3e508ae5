#include "app/system_proxy.h"

#include <gtest/gtest.h>

#include <string>

#include "rtl/sysutils.h"

namespace {

// The route as one text: "direct", "http host:port", "socks5 host:port user:password", or the failure.
std::string Route(const platform::SystemProxy& settings, const std::string& url) {
  try {
    const TProxyRoute route = ProxyRouteFor(settings, url);
    if (route.Direct) return "direct";
    static constexpr const char* kKinds[] = {"http", "socks4", "socks4a", "socks5"};
    std::string text = std::string(kKinds[route.SocksVersion]) + " " + route.Host + ":" + IntToStr(route.Port);
    if (!route.Username.empty()) text += " " + route.Username + ":" + route.Password;
    return text;
  } catch (const std::exception& error) {
    return std::string("error: ") + error.what();
  }
}

TEST(ProxyRouteTest, EachSettingGivesItsRoute) {
  const struct {
    const char* forHttp;
    const char* forHttps;
    const char* bypass;
    const char* url;
    const char* route;
  } rows[] = {
      {"", "", "", "https://updates.example/u.zip", "direct"},
      {"http://proxy:3128", "", "", "https://updates.example/u.zip", "direct"},
      {"", "http://proxy:3128", "", "https://updates.example/u.zip", "http proxy:3128"},
      {"http://proxy:3128", "", "", "http://updates.example/u.zip", "http proxy:3128"},
      {"proxy:3128", "", "", "http://updates.example/u.zip", "http proxy:3128"},
      {"http://proxy", "", "", "http://updates.example/u.zip", "http proxy:1080"},
      {"HTTP://user:p%40ss%3Aword@proxy:8080/", "", "", "http://h/u.zip", "http proxy:8080 user:p@ss:word"},
      {"", "socks5://u:pw@127.0.0.1:1081", "", "https://h/u.zip", "socks5 127.0.0.1:1081 u:pw"},
      {"", "socks5h://s", "", "https://h/u.zip", "socks5 s:1080"},
      {"", "socks4://s:9050", "", "https://h/u.zip", "socks4 s:9050"},
      {"", "socks4a://s:9050", "", "https://h/u.zip", "socks4a s:9050"},
      {"", "  http://proxy:3128 ", "", "https://h/u.zip", "http proxy:3128"},
      // Bypassed hosts.
      {"http://p:1", "", "*", "http://updates.example/u.zip", "direct"},
      {"http://p:1", "", "example.com", "http://www.Example.com/u.zip", "direct"},
      {"http://p:1", "", "example.com", "http://example.com/u.zip", "direct"},
      {"http://p:1", "", ".example.com", "http://example.com/u.zip", "direct"},
      {"http://p:1", "", "*.example.com", "http://example.com/u.zip", "direct"},
      {"http://p:1", "", "*.example.com", "http://a.b.example.com/u.zip", "direct"},
      {"http://p:1", "", "example.com", "http://badexample.com/u.zip", "http p:1"},
      {"http://p:1", "", "localhost, 127.0.0.1", "http://127.0.0.1:8080/u.zip", "direct"},
      {"http://p:1", "", "localhost;10.*", "http://10.1.2.3/u.zip", "direct"},
      {"http://p:1", "", "localhost;10.*", "http://110.1.2.3/u.zip", "http p:1"},
      {"http://p:1", "", "<local>", "http://intranet/u.zip", "direct"},
      {"http://p:1", "", "<local>", "http://intranet.example/u.zip", "http p:1"},
      // A proxy that cannot be used fails instead of being passed by.
      {"", "https://user:pw@proxy:443", "", "https://h/u.zip",
       "error: Proxy \"https://***@proxy:443\": the scheme https is not supported"},
      {"", "socks6://proxy", "", "https://h/u.zip",
       "error: Proxy \"socks6://proxy\": the scheme socks6 is not supported"},
      {"", "http://user:pw@", "", "https://h/u.zip", "error: Proxy \"http://***@\" names no host"},
      {"", "http://proxy:port", "", "https://h/u.zip", "error: 'port' is not a valid integer value"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Route({row.forHttp, row.forHttps, row.bypass}, row.url), row.route)
        << row.forHttp << " | " << row.forHttps << " | " << row.bypass << " | " << row.url;
  }
}

TEST(ProxyRouteTest, ApplyingARouteReplacesThePreviousOne) {
  TIdHTTP http;
  TIdIOHandlerSocket handler;
  ApplyProxyRoute(ParseProxyUrl("http://user:pw@proxy:3128"), http, handler, 30000);
  EXPECT_EQ(http.ProxyParams.ProxyServer(), "proxy");
  EXPECT_EQ(http.ProxyParams.ProxyPort(), 3128);
  EXPECT_TRUE(http.ProxyParams.BasicAuthentication) << "the proxy URL's credentials go up front";
  EXPECT_EQ(handler.SocksInfo().Version, svNoSocks);

  ApplyProxyRoute(ParseProxyUrl("socks5://u:p@s:1081"), http, handler, 30000);
  EXPECT_EQ(http.ProxyParams.ProxyServer(), "");
  EXPECT_EQ(http.ProxyParams.ProxyPort(), 0);
  EXPECT_FALSE(http.ProxyParams.BasicAuthentication);
  EXPECT_EQ(handler.SocksInfo().Version, svSocks5);
  EXPECT_EQ(handler.SocksInfo().Host, "s");
  EXPECT_EQ(handler.SocksInfo().Username, "u");
  EXPECT_EQ(handler.SocksInfo().ReplyTimeout, 30000);

  ApplyProxyRoute(TProxyRoute(), http, handler, 30000);
  EXPECT_EQ(http.ProxyParams.ProxyServer(), "");
  EXPECT_EQ(handler.SocksInfo().Version, svNoSocks);
}

}  // namespace
