#include "server.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "api.h"
#include "app.h"
#include "static.h"
#include "token.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Once no more than this many workers are left after more were busy, the
// memory their requests used is handed back to the system.
constexpr size_t kQuietWorkers = 8;

class Server;

// One TCP connection. Its stream is touched only on the loop thread: the
// worker serving a request hands every read and write over to the loop.
struct Conn {
  Conn(Server& server, tcp::socket sock);
  ~Conn();
  Server& server;
  beast::tcp_stream stream;
  beast::flat_buffer buf{kBufferLimit};
  std::optional<RequestParser> parser;
  // Has carried a request with the session token.
  bool trusted = false;
  // Made to close to make room: its operations end at once.
  bool evicted = false;
  // The server's list of eviction candidates this connection is in, if any.
  std::list<Conn*>* list = nullptr;
  std::list<Conn*>::iterator pos;
};
using ConnPtr = std::shared_ptr<Conn>;

// The outcome of one operation handed to the loop. If the loop drops the
// operation without completing it (a parser that threw), the last copy of
// its handler goes and the waiting worker gets an error instead.
class Outcome {
 public:
  struct State {
    std::promise<error_code> promise;
    bool set = false;
    void complete(error_code ec) {
      if (set) return;
      set = true;
      promise.set_value(ec);
    }
    ~State() { complete(http::error::bad_value); }
  };
  explicit Outcome(std::shared_ptr<State> s) : state_(std::move(s)) {}
  void operator()(error_code ec, std::size_t = 0) const { state_->complete(ec); }

 private:
  std::shared_ptr<State> state_;
};

// The connection's buffer holds at least this much while a body is read:
// Beast reads from the socket only what the buffer has room for (512 bytes
// at least, 64 KiB at most).
constexpr size_t kBodyRead = 64 * 1024;

// One read of body bytes on the loop: socket reads through the parser until
// the endpoint's buffer is full or the body ends, then one hand-off back to
// the worker. Its timer is armed once for the whole piece, at the body's
// deadline as it stood at the start; when it fires, the deadline is worked
// out again from what has come since (a body that keeps its pace has moved
// it on) and the timer armed anew, or the connection closes.
class BodyRead : public std::enable_shared_from_this<BodyRead> {
 public:
  BodyRead(Conn& c, const Limits& limits, beast::flat_buffer& buf, RequestParser& parser, const BodyPace& pace,
           Outcome done)
      : c_(c), limits_(limits), buf_(buf), parser_(parser), pace_(pace), done_(std::move(done)),
        timer_(c.stream.get_executor()),
        cap_(parser.get().body().size), room_(cap_), progress_(std::chrono::steady_clock::now()) {}

  void start() {
    if (buf_.capacity() < kBodyRead) buf_.reserve(kBodyRead);
    arm();
    read();
  }

 private:
  void read() {
    if (auto n = directRead()) {
      auto& body = parser_.get().body();
      c_.stream.socket().async_read_some(net::buffer(body.data, n), [self = shared_from_this()](error_code ec, std::size_t got) {
        self->onLanded(ec, got);
      });
      return;
    }
    http::async_read_some(c_.stream.socket(), buf_, parser_,
                          [self = shared_from_this()](error_code ec, std::size_t) { self->onRead(ec); });
  }

  // How much of a body of known length to read from the socket straight
  // into the endpoint's buffer: once the connection's buffer holds nothing
  // more, nothing but body bytes can come before the body's end, and they
  // need not pass through it. 0 for chunked bodies, which the parser must
  // read through.
  size_t directRead() const {
    if (buf_.size() != 0 || !parser_.is_header_done() || parser_.chunked()) return 0;
    auto left = parser_.content_length_remaining();
    const auto& body = parser_.get().body();
    if (!left || !body.data) return 0;
    return size_t(std::min<uint64_t>(*left, body.size));
  }

  void onLanded(error_code ec, size_t got) {
    if (!ec && got > 0) {
      auto& body = parser_.get().body();
      body.landed = true;
      parser_.put(net::buffer(body.data, got), ec);
      body.landed = false;
      if (ec == http::error::need_buffer) ec = {};
    }
    onRead(ec);
  }

  void onRead(error_code ec) {
    size_t room = parser_.get().body().size;
    if (room < room_) {
      room_ = room;
      progress_ = std::chrono::steady_clock::now();
    }
    if (timedOut_) ec = beast::error::timeout;
    if (!ec && room > 0 && !parser_.is_done()) return read();
    timer_.cancel();
    done_(ec);
  }

  // The earlier of the stall limit and the body's own deadline.
  std::chrono::steady_clock::time_point deadline() const {
    return std::min(progress_ + limits_.stall, pace_.deadline(cap_ - room_, limits_.body));
  }

  void arm() {
    timer_.expires_at(deadline());
    timer_.async_wait([weak = weak_from_this()](error_code ec) {
      if (auto self = weak.lock(); self && !ec) self->onTimer();
    });
  }

  void onTimer() {
    if (std::chrono::steady_clock::now() < deadline()) return arm();
    // As beast::tcp_stream does on its own time-outs: the read ends with
    // the socket.
    timedOut_ = true;
    c_.stream.close();
  }

  Conn& c_;
  const Limits& limits_;
  beast::flat_buffer& buf_;
  RequestParser& parser_;
  BodyPace pace_;
  Outcome done_;
  net::steady_timer timer_;
  // The piece's size, and what is still free of it.
  const size_t cap_;
  size_t room_;
  std::chrono::steady_clock::time_point progress_;
  bool timedOut_ = false;
};

// Body reads and reply writes of a worker, run on the loop.
class LoopWire : public Wire {
 public:
  LoopWire(Conn& c, const Limits& limits) : c_(c), limits_(limits) {}

  error_code readBody(beast::flat_buffer& buf, RequestParser& parser, const BodyPace& pace) override {
    return onLoop([&](Outcome done) {
      std::make_shared<BodyRead>(c_, limits_, buf, parser, pace, std::move(done))->start();
    });
  }

  error_code write(const std::array<net::const_buffer, 2>& bytes) override {
    return onLoop([&](Outcome done) {
      c_.stream.expires_after(limits_.stall);
      net::async_write(c_.stream, bytes, std::move(done));
    });
  }

 private:
  template <class Start>
  error_code onLoop(Start start) {
    auto state = std::make_shared<Outcome::State>();
    auto result = state->promise.get_future();
    net::post(c_.stream.get_executor(), [this, start, state = std::move(state)]() mutable {
      if (c_.evicted) return Outcome(std::move(state))(net::error::operation_aborted);
      start(Outcome(std::move(state)));
    });
    return result.get();
  }

  Conn& c_;
  const Limits& limits_;
};

// Threads that serve requests whose header has arrived, at most `max` at
// once; a request beyond that waits for a free one. The server has two:
// the page's requests never wait for a thread that others hold.
class Workers {
 public:
  Workers(std::function<void(ConnPtr)> serve, size_t max, std::chrono::milliseconds idle)
      : serve_(std::move(serve)), max_(max), idleFor_(idle) {}

  void submit(ConnPtr c) {
    std::lock_guard<std::mutex> g(m_);
    queue_.push_back(std::move(c));
    if (queue_.size() <= idle_) {
      more_.notify_one();
      return;
    }
    if (threads_ >= max_) return;
    threads_++;
    peak_ = std::max(peak_, threads_);
    try {
      std::thread([this] { work(); }).detach();
    } catch (...) {
      // No thread to be had: with none running, the requests are dropped
      // and their clients retry.
      if (--threads_ == 0) queue_.clear();
    }
  }

 private:
  void work() {
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
      idle_++;
      bool got = more_.wait_for(g, idleFor_, [this] { return !queue_.empty(); });
      idle_--;
      if (!got) break;
      ConnPtr c = std::move(queue_.front());
      queue_.pop_front();
      g.unlock();
      serve_(std::move(c));
      g.lock();
    }
    bool trim = --threads_ <= kQuietWorkers && peak_ > kQuietWorkers;
    if (trim) peak_ = threads_;
    g.unlock();
    if (trim) giveBackMemory();
  }

  // glibc keeps what threads freed in per-thread arenas; after a burst of
  // requests that is most of the program's resident memory.
  static void giveBackMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  }

  std::function<void(ConnPtr)> serve_;
  const size_t max_;
  const std::chrono::milliseconds idleFor_;
  std::mutex m_;
  std::condition_variable more_;
  std::deque<ConnPtr> queue_;
  size_t threads_ = 0, idle_ = 0, peak_ = 0;
};

// The loop thread accepts connections and waits for their request headers;
// workers serve the requests.
class Server {
 public:
  Server(net::io_context& ioc, tcp::acceptor& acceptor, const Handler& handler, const Limits& limits)
      : ioc_(ioc), acceptor_(acceptor), handler_(handler), limits_(limits), retry_(ioc),
        workers_([this](ConnPtr c) { serve(std::move(c)); }, limits.workers, limits.workerIdle),
        pageWorkers_([this](ConnPtr c) { serve(std::move(c)); }, limits.pageWorkers, limits.workerIdle) {}

  void run() {
    accept();
    for (;;) {
      try {
        ioc_.run();
        return;
      } catch (...) {
        // A parser that threw on the loop: its operation is gone, and with
        // it the connection (or the wait of the worker that started it).
      }
    }
  }

  void forget(Conn& c) {
    open_--;
    unplace(c);
  }

 private:
  void accept() {
    acceptor_.async_accept([this](error_code ec, tcp::socket sock) {
      if (ec) {
        // Out of descriptors and the like: wait a little rather than spin.
        retry_.expires_after(std::chrono::milliseconds(10));
        retry_.async_wait([this](error_code) { accept(); });
        return;
      }
      try {
        admit(std::move(sock));
      } catch (...) {
        // Out of memory: this connection closes, the next is accepted.
      }
      accept();
    });
  }

  void admit(tcp::socket sock) {
    // Every one busy with the page's requests: this one closes at once.
    if (open_ >= limits_.connections && !evictOne()) return;
    error_code ec;
    sock.set_option(tcp::no_delay(true), ec);
    open_++;
    awaitRequest(std::make_shared<Conn>(*this, std::move(sock)));
  }

  // Makes room for a new connection, taking it from those that never
  // carried the token first: the oldest of those refused and lingering,
  // then the longest-waiting for a request, then the oldest busy one (a
  // trickled body, an answer nobody reads); only when none of those is
  // left, the page's own longest-idle one. False when all are busy with
  // the page's requests.
  bool evictOne() {
    for (auto* list : {&lingering_, &waitingOthers_, &busyOthers_, &waitingPage_}) {
      if (list->empty()) continue;
      Conn* victim = list->front();
      unplace(*victim);
      victim->evicted = true;
      victim->stream.cancel();
      return true;
    }
    return false;
  }

  void place(Conn& c, std::list<Conn*>& list) {
    unplace(c);
    c.list = &list;
    c.pos = list.insert(list.end(), &c);
  }

  void unplace(Conn& c) {
    if (c.list) c.list->erase(c.pos);
    c.list = nullptr;
  }

  void awaitRequest(ConnPtr c) {
    c->buf.shrink_to_fit();
    c->parser.emplace();
    prepareParser(*c->parser);
    place(*c, c->trusted ? waitingPage_ : waitingOthers_);
    c->stream.expires_after(limits_.header);
    http::async_read_header(c->stream, c->buf, *c->parser, [this, c](error_code ec, std::size_t) {
      unplace(*c);
      if (ec) return refuse(c, ec);
      bool page = carriesToken(c->parser->get());
      c->trusted = c->trusted || page;
      if (page) return pageWorkers_.submit(c);
      place(*c, busyOthers_);
      workers_.submit(c);
    });
  }

  // The session token in the X-ZV header or the query parameter `k`, as the
  // Host API checks it.
  static bool carriesToken(const RequestParser::value_type& msg) {
    auto text = [](beast::string_view v) { return std::string_view(v.data(), v.size()); };
    for (const auto& f : msg) {
      if (iequals(text(f.name_string()), "X-ZV")) {
        if (sameToken(text(f.value()), app.token)) return true;
        break;
      }
    }
    std::string_view target = text(msg.target());
    size_t q = target.find('?');
    return q != std::string_view::npos && sameToken(Query(target.substr(q + 1)).get("k"), app.token);
  }

  // Reads and drops what the client still sends, for a moment, then lets
  // the connection go. Meanwhile a new connection may take its place.
  void linger(ConnPtr c) {
    error_code ec;
    c->stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    c->stream.expires_after(limits_.linger);
    place(*c, lingering_);
    drain(std::move(c), std::make_shared<std::array<char, 16384>>(), 0);
  }

  void drain(ConnPtr c, std::shared_ptr<std::array<char, 16384>> scratch, size_t dropped) {
    auto& s = c->stream;
    s.async_read_some(net::buffer(*scratch), [this, c = std::move(c), scratch, dropped](error_code ec, std::size_t n) mutable {
      if (!ec && !c->evicted && dropped + n < limits_.lingerBytes) drain(std::move(c), std::move(scratch), dropped + n);
    });
  }

  // A header that could not be read: the refusal, if any, is written while
  // the connection waits among those that may be evicted first.
  void refuse(const ConnPtr& c, error_code ec) {
    std::string_view text = refusal(ec, c->buf.size() > 0 || c->parser->got_some());
    if (text.empty()) return;
    if (!c->trusted) place(*c, lingering_);
    c->stream.expires_after(limits_.stall);
    net::async_write(c->stream, net::buffer(text.data(), text.size()), [c](error_code, std::size_t) {});
  }

  // On a worker thread. The connection goes back to the loop, to wait for
  // its next request or to be closed there.
  void serve(ConnPtr c) {
    LoopWire wire(*c, limits_);
    bool reuse = serveRequest(wire, c->buf, *c->parser, handler_);
    net::post(ioc_, [this, c = std::move(c), reuse]() mutable {
      unplace(*c);
      if (c->evicted) return;
      if (reuse) return awaitRequest(std::move(c));
      linger(std::move(c));
    });
  }

  net::io_context& ioc_;
  tcp::acceptor& acceptor_;
  const Handler& handler_;
  const Limits limits_;
  net::steady_timer retry_;
  // Eviction candidates, oldest first: connections without the token that
  // linger after a refusal, wait for a request header, or are being
  // served; and the page's connections waiting for their next request.
  std::list<Conn*> lingering_, waitingOthers_, busyOthers_, waitingPage_;
  size_t open_ = 0;
  Workers workers_, pageWorkers_;
};

Conn::Conn(Server& s, tcp::socket sock) : server(s), stream(std::move(sock)) {}

// Always on the loop thread: the last reference goes in a loop handler.
Conn::~Conn() {
  server.forget(*this);
  error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.socket().close(ec);
}

}  // namespace

struct Listener::Impl {
  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
};

Listener::Listener() : impl_(std::make_unique<Impl>()) {}
Listener::~Listener() = default;

std::unique_ptr<Listener> Listener::open(std::string& error) {
  std::unique_ptr<Listener> l(new Listener);
  boost::system::error_code ec;
  tcp::endpoint ep(net::ip::make_address_v4("127.0.0.1"), 0);
  auto& a = l->impl_->acceptor;
  a.open(ep.protocol(), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    error = ec.message();
    return nullptr;
  }
  return l;
}

std::string Listener::address() const {
  boost::system::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

void Listener::run(const Handler& handler, const Limits& limits) {
#ifdef __GLIBC__
  // Copy and drain buffers come straight from the system and go straight
  // back. Left to itself, glibc raises this threshold after the first such
  // buffer is freed and from then on keeps them in per-thread arenas,
  // where they stay resident after a burst of requests. A few arenas
  // shared by the workers keep the rest small: they wait on I/O, not on
  // each other's allocations.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_ARENA_MAX, 4);
#endif
  Server server(impl_->ioc, impl_->acceptor, handler, limits);
  server.run();
}

namespace {

// Exactly one Host header, equal to the listener address byte for byte: a
// second one could be read differently by something in between.
bool hostMatches(const Request& req) {
  const std::string* host = nullptr;
  for (const auto& [name, value] : req.headers) {
    if (!iequals(name, "Host")) continue;
    if (host) return false;
    host = &value;
  }
  return host && *host == app.address;
}

}  // namespace

Limits limitsFrom(std::string_view text) {
  Limits l;
  auto number = [](std::string_view v) -> std::optional<uint64_t> {
    if (v.empty() || v.size() > 12) return std::nullopt;
    uint64_t n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + uint64_t(c - '0');
    }
    return n > 0 ? std::optional<uint64_t>(n) : std::nullopt;
  };
  using ms = std::chrono::milliseconds;
  const std::pair<std::string_view, std::function<void(uint64_t)>> names[] = {
      {"header", [&](uint64_t n) { l.header = ms(n); }},
      {"stall", [&](uint64_t n) { l.stall = ms(n); }},
      {"linger", [&](uint64_t n) { l.linger = ms(n); }},
      {"workerIdle", [&](uint64_t n) { l.workerIdle = ms(n); }},
      {"bodyGrace", [&](uint64_t n) { l.body.grace = ms(n); }},
      {"bodyLimit", [&](uint64_t n) { l.body.limit = ms(n); }},
      {"bodyRate", [&](uint64_t n) { l.body.rate = n; }},
      {"connections", [&](uint64_t n) { l.connections = size_t(n); }},
      {"workers", [&](uint64_t n) { l.workers = size_t(n); }},
      {"pageWorkers", [&](uint64_t n) { l.pageWorkers = size_t(n); }},
      {"lingerBytes", [&](uint64_t n) { l.lingerBytes = size_t(n); }},
  };
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    auto n = number(item.substr(eq + 1));
    if (!n) continue;
    for (const auto& [name, set] : names)
      if (name == item.substr(0, eq)) set(*n);
  }
  return l;
}

void dispatch(Reply& r, Request& req) {
  if (!hostMatches(req)) {
    r.send(403, "");
    return;
  }
  std::string_view target = req.target;
  size_t q = target.find('?');
  std::string_view rawPath = target.substr(0, q);
  if (rawPath.empty() || rawPath[0] != '/') {
    plainText(r, 400, "geçersiz istek\n");
    return;
  }
  // A path with a malformed escape keeps its raw text: it then names no
  // endpoint and no page file, and /api/ still authenticates first.
  req.path = percentDecode(rawPath, false).value_or(std::string(rawPath));
  req.query = Query(q == std::string_view::npos ? std::string_view{} : target.substr(q + 1));
  if (req.path.size() >= 5 && req.path.compare(0, 5, "/api/") == 0) {
    api(r, req);
  } else if (req.hasBody) {
    // No page file takes a body: refused unread.
    plainText(r, 413, "bu adres istek gövdesi almaz\n");
  } else {
    serveStatic(r, req);
  }
}
