/*
 * Serves the page folder and the bridge over HTTP/1.1 on the loopback address with Boost.Beast,
 * one detached thread per connection. Listen binds the acceptor, Serve starts AcceptLoop on its
 * own thread, and AcceptLoop hands each accepted socket to Session. Session reads requests, checks
 * each with RefusalReason and answers through TState::Route, or gives the socket to Events for a
 * page's event stream. TState holds the acceptor, the set of open sockets under its mutex, and the
 * folder and script given at construction. BeginStop sets stopping_, wakes the blocking accept
 * with a connection of its own and shuts down every registered socket so that blocked reads end.
 */
#include "deskshell/ShellServer_win.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "deskshell/ShellText.h"
#include "public/base/FileBytes.h"
#include "public/base/NativeError.h"
#include "public/base/TextConv.h"
#include "public/json/JsonValue.h"
#include "public/win/NativePublic_win.h"

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using TRequest = http::request<http::string_body>;
using TResponse = http::response<http::string_body>;

namespace {

// A connection accepted while this many are open is dropped at once: the loop's unique_ptr closes
// the socket when it goes out of scope.
constexpr int kMaxConnections = 64;
// This is 64 MiB; a longer body makes http::read fail, which ends the session without an answer.
constexpr uint64_t kMaxBody = 64u << 20;  // page calls carry whole file texts
// An event stream with no event for this long writes a comment line, so a dead peer or a stop is
// noticed within about this time.
constexpr auto kKeepAlive = std::chrono::seconds(15);
// Targets starting with this go to the bridge (page calls, the client script, event streams) and
// every other target to the page folder; Session also passes the prefix test to RefusalReason.
constexpr std::string_view kBridge = "/KVNative/";

// Every answer goes through here, so each one carries the same headers; prepare_payload sets
// Content-Length from the body, and keep-alive follows the request.
TResponse Answer(const TRequest& req, http::status status, std::string_view contentType, std::string body) {
  TResponse res(status, req.version());
  res.set(http::field::server, "DeskShell");
  res.set(http::field::content_type, contentType);
  // Always fresh from the folder; never framed, embedded or sniffed by
  // another site.
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("X-Frame-Options", "SAMEORIGIN");
  res.set("Content-Security-Policy", "frame-ancestors 'self'");
  res.set("Cross-Origin-Resource-Policy", "same-origin");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

// The library's status where HTTP has one for an error, else 500.
http::status ErrorStatus(int status) { return static_cast<http::status>(status >= 400 && status <= 599 ? status : 500); }

// The appended newline makes the text end its line when printed or shown raw.
TResponse Text(const TRequest& req, http::status status, std::string text) {
  return Answer(req, status, "text/plain; charset=utf-8", std::move(text) + "\n");
}

// A page call's answer: {"type": ..., "value": ...}, or {"error": message,
// "status": status} with that HTTP status.
TResponse CallAnswer(const TRequest& req, const TPageResult& r) {
  // The body is JSON built by hand, with every text quoted by AppendJsonString so that any message
  // or value stays valid JSON.
  std::string body;
  if (r.failed) {
    body = "{\"error\":";
    AppendJsonString(body, r.message);
    // The body keeps the library's status as it came, while ErrorStatus maps one outside 400 to
    // 599 to HTTP 500; a status of 1234 gives HTTP 500 with "status":1234.
    body += ",\"status\":" + std::to_string(r.status) + "}";
    return Answer(req, ErrorStatus(r.status), "application/json", std::move(body));
  }
  switch (r.kind) {
    case TPageResult::Kind::None: body = "{\"type\":\"none\"}"; break;
    case TPageResult::Kind::Boolean:
      body = r.boolean ? "{\"type\":\"boolean\",\"value\":true}" : "{\"type\":\"boolean\",\"value\":false}";
      break;
    case TPageResult::Kind::String:
    case TPageResult::Kind::Number:
    case TPageResult::Kind::Json:
      // A number and a JSON result are sent as quoted text too: a Number with value 42 becomes
      // {"type":"number","value":"42"}, and the page has to parse a json value itself.
      body = r.kind == TPageResult::Kind::String ? "{\"type\":\"string\",\"value\":"
             : r.kind == TPageResult::Kind::Number ? "{\"type\":\"number\",\"value\":"
                                                   : "{\"type\":\"json\",\"value\":";
      AppendJsonString(body, r.value);
      body += '}';
      break;
  }
  return Answer(req, http::status::ok, "application/json", std::move(body));
}

// The parameters of a page call: a JSON object whose values the page script
// made text; other values are taken as their JSON text.
TPageParams ParamsFromBody(const std::string& body) {
  TPageParams params;
  // An empty body gives no parameters instead of a parse error.
  if (body.empty()) return params;
  // A body that is not a JSON object throws ENativeError here, which PageCall turns into a 400
  // answer.
  IJsonObjectPtr object = ParseJsonObject(Utf8ToUtf16(body));
  for (int32_t i = 0; i < object->GetCount(); ++i) {
    const std::u16string key = object->GetKey(i);
    IJsonValuePtr value = object->GetValue(key);
    // For {"n":3,"s":"a"} this gives n = "3" and s = "a": a string loses its quotes, anything else
    // keeps its JSON text, and a missing value gives empty text.
    params[key] = value && value->IsKind(jvString) ? object->GetString(key) : (value ? ToJson(value) : u"");
  }
  return params;
}

// Returns the raw value of the first item named exactly `name`, without percent decoding. For
// "/KVNative/events?x=1&page=ab" and "page" it gives "ab". "pages=ab" does not match, because the
// character after the name must be "=". An absent item or one without a value gives empty text.
std::string QueryValue(std::string_view target, std::string_view name) {
  const size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=') {
      return std::string(item.substr(name.size() + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace

// `sockets` holds raw pointers owned by the Session threads. Each one is inserted and erased under
// `mutex`, so BeginStop only touches sockets that still exist.
struct TShellServer::TState {
  explicit TState(TShellHost& h) : host(h) {}

  TResponse Route(const TRequest& req) const;
  TResponse PageCall(const TRequest& req, std::string_view rest) const;
  TResponse PageFile(const TRequest& req) const;

  TShellHost& host;
  net::io_context io;
  tcp::acceptor acceptor{io};
  std::thread acceptThread;
  std::mutex mutex;
  std::set<tcp::socket*> sockets;
  std::u16string root;
  std::string pageScript;
  uint16_t port = 0;
};

// Checked in this order: a target outside the bridge is a page file, any POST under the bridge is
// a page call, and the GET of require.js is the client script. The event stream is taken by
// Session before it gets here, so an events target with an invalid page id ends in the 404 below.
TResponse TShellServer::TState::Route(const TRequest& req) const {
  const std::string_view target = req.target();
  if (!target.starts_with(kBridge)) return PageFile(req);
  if (req.method() == http::verb::post) return PageCall(req, target.substr(kBridge.size()));
  if (req.method() == http::verb::get && target == "/KVNative/require.js") {
    const TPageResult script = host.RequireScript();
    if (script.failed) {
      return Text(req, ErrorStatus(script.status), Utf16ToUtf8(script.message));
    }
    // The client script is one expression; its value is the module the page
    // uses as `kv`.
    std::string text = pageScript + "\nwindow.deskShell.pageDir = ";
    AppendJsonString(text, root);
    text += ";\nwindow.kv = (\n" + Utf16ToUtf8(script.value) + "\n);\n";
    return Answer(req, http::status::ok, "text/javascript; charset=utf-8", std::move(text));
  }
  return Text(req, http::status::not_found, "no such bridge address");
}

// POST /KVNative/<module>/<method> from the page script, which names its page
// and sends JSON: both make a cross-origin request need a preflight, which
// is never answered.
TResponse TShellServer::TState::PageCall(const TRequest& req, std::string_view rest) const {
  // An absent header gives empty text, which ValidPageId refuses.
  const std::string pageId(req["X-KV-Page"]);
  if (!ValidPageId(pageId) || !req[http::field::content_type].starts_with("application/json")) {
    return Text(req, http::status::bad_request, "a page call needs X-KV-Page and a JSON body");
  }
  // The same request without a bridge call, to measure the bridge against.
  if (rest == "ping") return CallAnswer(req, TPageResult{});
  // `rest` must be exactly module/method, both non-empty, with no further "/", "?" or "#" after
  // the slash: "fs/read" passes, while "fs/a/b", "fs/read?x" and "fs/" get 404.
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size() ||
      rest.find_first_of("/?#", slash + 1) != std::string_view::npos) {
    return Text(req, http::status::not_found, "no such bridge address");
  }
  TPageParams params;
  try {
    params = ParamsFromBody(req.body());
  } catch (const ENativeError& e) {
    return Text(req, http::status::bad_request, "the parameters are not a JSON object: " + Utf16ToUtf8(e.Message()));
  }
  // Split before decoding, so an encoded "%2F" stays part of the module or method name instead of
  // separating them.
  const std::u16string module = PercentDecode(Utf8ToUtf16(rest.substr(0, slash)));
  const std::u16string method = PercentDecode(Utf8ToUtf16(rest.substr(slash + 1)));
  return CallAnswer(req, host.Call(pageId, module, method, std::move(params)));
}

TResponse TShellServer::TState::PageFile(const TRequest& req) const {
  // HEAD too: a download asks for a file's size and date before it fetches it.
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    TResponse res = Text(req, http::status::method_not_allowed, "only GET and HEAD serve page files");
    res.set(http::field::allow, "GET, HEAD");
    return res;
  }
  const std::string_view target = req.target();
  // PageFilePath refuses ".", "..", device names and other unsafe segments by returning empty
  // text.
  const std::u16string relative = PageFilePath(target);
  if (relative.empty()) return Text(req, http::status::not_found, "no such page file");
  const std::u16string path = root + u"\\" + relative;
  // A folder named without a trailing slash is redirected: "/docs?x=1" gets Location "/docs/",
  // with the query dropped, and that URL maps to docs\index.html.
  if (IsDirectory(path)) {
    // A folder's index page, under its own URL so that relative links work.
    TResponse res = Text(req, http::status::moved_permanently, "see the folder's index");
    res.set(http::field::location, std::string(target.substr(0, target.find_first_of("?#"))) + "/");
    return res;
  }
  try {
    // A missing or unreadable file makes ReadFileBytes throw ENativeError, which is answered as
    // 404 like an unknown path.
    return Answer(req, http::status::ok, ContentTypeFor(relative), ReadFileBytes(path));
  } catch (const ENativeError&) {
    return Text(req, http::status::not_found, "no such page file");
  }
}

TShellServer::TShellServer(TShellHost& host, std::u16string root, std::string pageScript)
    : state_(std::make_unique<TState>(host)) {
  state_->root = std::move(root);
  state_->pageScript = std::move(pageScript);
}

TShellServer::~TShellServer() {
  BeginStop();
  if (state_->acceptThread.joinable()) state_->acceptThread.join();
}

// With port 0 the system picks a free port. local_endpoint reads the port back into both copies:
// port_ is used for the Host check and the wake connection, and TState's copy is kept alongside
// it.
std::string TShellServer::Listen(uint16_t port) {
  boost::system::error_code ec;
  const tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
  state_->acceptor.open(endpoint.protocol(), ec);
  // Exclusive: no other program may bind the same port beside us.
  if (!ec) {
    // The option is set after open and before bind, as it must be; its result is not checked.
    BOOL exclusive = TRUE;
    setsockopt(state_->acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&exclusive),
               sizeof exclusive);
  }
  if (!ec) state_->acceptor.bind(endpoint, ec);
  if (!ec) state_->acceptor.listen(net::socket_base::max_listen_connections, ec);
  // Each step runs only if the ones before it succeeded, so `ec` names the first step that failed.
  if (ec) return "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
  state_->port = port_ = state_->acceptor.local_endpoint().port();
  return {};
}

void TShellServer::Serve() {
  // Serve starts the accept thread at most once, and never after BeginStop.
  if (accepting_ || stopping_) return;
  accepting_ = true;
  state_->acceptThread = std::thread(&TShellServer::AcceptLoop, this);
}

void TShellServer::BeginStop() {
  // exchange makes a second call (the destructor calls it again) return at once.
  if (stopping_.exchange(true)) return;
  if (accepting_) {
    // A blocking accept ends with a connection: make one.
    boost::system::error_code ec;
    // The connection is made only to end the blocking accept; AcceptLoop sees stopping_ and drops
    // it.
    tcp::socket wake(state_->io);
    wake.connect(tcp::endpoint(net::ip::address_v4::loopback(), port_), ec);
  }
  // Under the mutex, a Session cannot erase and destroy a socket during the loop, and a later
  // Session will not register, because it checks stopping_ under the same mutex.
  std::lock_guard lock(state_->mutex);
  for (tcp::socket* socket : state_->sockets) shutdown(socket->native_handle(), SD_BOTH);
}

void TShellServer::AcceptLoop() {
  while (!stopping_) {
    auto socket = std::make_unique<tcp::socket>(state_->io);
    boost::system::error_code ec;
    // An accept error is skipped and the loop waits for the next connection.
    state_->acceptor.accept(*socket, ec);
    if (stopping_) break;
    if (ec || connections_ >= kMaxConnections) continue;
    // The count is raised here, before the thread starts, and Session lowers it as its last step,
    // so Idle stays false until every session has finished.
    ++connections_;
    // release hands ownership of the socket to Session, which wraps it again in a unique_ptr.
    std::thread(&TShellServer::Session, this, socket.release()).detach();
  }
  boost::system::error_code ec;
  state_->acceptor.close(ec);
  // This is cleared only after the acceptor is closed, so Idle() is not true while an accept could
  // still run.
  accepting_ = false;
}

// The event stream of a page: headers, then one "data:" line per event
// until the page or the host goes.
void TShellServer::Events(void* raw, const std::string& pageId) {
  // The head is written raw because the stream has no length. "Connection: close" and the end of
  // the session after it keep the socket for this stream alone; "retry: 1000" asks the browser to
  // reconnect after a second.
  auto& socket = *static_cast<tcp::socket*>(raw);
  const std::string head =
      "HTTP/1.1 200 OK\r\nServer: DeskShell\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\nretry: 1000\n\n";
  boost::system::error_code ec;
  net::write(socket, net::buffer(head), ec);
  if (ec) return;
  // The callback returns false on a failed write or a stop, which ends StreamEvents; events of a
  // failed write stay queued for the page's next stream.
  state_->host.StreamEvents(pageId, kKeepAlive, [&](const std::vector<std::string>& events) {
    std::string text = events.empty() ? ": keep-alive\n\n" : "";
    // Two events {"a":1} and {"b":2} are sent as "data: {"a":1}" and "data: {"b":2}", each
    // followed by a blank line.
    for (const std::string& e : events) text += "data: " + e + "\n\n";
    boost::system::error_code writeError;
    net::write(socket, net::buffer(text), writeError);
    return !writeError && !stopping_;
  });
}

void TShellServer::Session(void* raw) {
  std::unique_ptr<tcp::socket> socket(static_cast<tcp::socket*>(raw));
  {
    std::lock_guard lock(state_->mutex);
    // A socket is registered only while not stopping, so each open socket either gets shut down by
    // BeginStop or is never used, because the read loop checks stopping_ first.
    if (!stopping_) state_->sockets.insert(socket.get());
  }
  // Answers go out at once instead of waiting for the peer's acknowledgement.
  boost::system::error_code option;
  socket->set_option(tcp::no_delay(true), option);
  // The buffer outlives each request, so bytes read past one request feed the next on a keep-alive
  // connection.
  boost::beast::flat_buffer buffer;
  while (!stopping_) {
    // A new parser is needed for each request; the body limit applies to every request, not just
    // the first.
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxBody);
    boost::system::error_code ec;
    http::read(*socket, buffer, parser, ec);
    if (ec) break;
    const TRequest& req = parser.get();
    const std::string_view target = req.target();
    const std::string refusal =
        RefusalReason(req[http::field::host], req[http::field::origin], req["Sec-Fetch-Site"],
                      target.starts_with(kBridge), port_);
    // Only an allowed GET with a valid page id becomes an event stream. The session ends after it,
    // since the stream owns the rest of the connection.
    if (refusal.empty() && req.method() == http::verb::get && target.starts_with("/KVNative/events?")) {
      const std::string pageId = QueryValue(target, "page");
      if (ValidPageId(pageId)) {
        Events(socket.get(), pageId);
        break;
      }
    }
    if (!refusal.empty()) {
      // Told on the console: a page developer sees why a request failed.
      const std::string line = "DeskShell refused " + std::string(req.method_string()) + " " + std::string(target) +
                               ": " + refusal + "\n";
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
    }
    // A refused request gets 403 with the reason; an allowed one is routed.
    TResponse res = !refusal.empty() ? Text(req, http::status::forbidden, "DeskShell refused the request: " + refusal)
                                     : state_->Route(req);
    // The answer to a HEAD keeps the length of the body it leaves out.
    if (req.method() == http::verb::head) res.body().clear();
    http::write(*socket, res, ec);
    // The loop stops on a write error or when the answer is not keep-alive, which follows the
    // request.
    if (ec || !res.keep_alive()) break;
  }
  {
    // The socket is erased from the set before the unique_ptr destroys it, so BeginStop never
    // shuts down a freed socket.
    std::lock_guard lock(state_->mutex);
    state_->sockets.erase(socket.get());
  }
  boost::system::error_code ec;
  socket->shutdown(tcp::socket::shutdown_both, ec);
  socket->close(ec);
  // Lowered last, after the socket is closed, so Idle() reports true only once nothing of this
  // session remains.
  --connections_;
}
