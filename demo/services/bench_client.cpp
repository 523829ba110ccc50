// Load client of the services benchmark (bench_services.py builds and runs it).
//
// N threads, each one player sending stage reports the way the micro-client
// does: one HTTP/1.0 connection per report, "GET /WriteUserMsg?str=..." on
// loopback. Thread i uses port i % (number of ports), so several service
// processes share the load evenly. A report counts as acknowledged only when
// its answer is a 200 whose body says "true"; the acknowledged texts are
// written to a file so the benchmark can look for each one in the store.
//
//   bench_client --port P [--port P2] --clients N --per-client M --seconds S
//                --tag T [--acked FILE]
// Prints one line: "acked A failed F seconds S".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Result {
  std::vector<std::string> acked;
  long failed = 0;
};

// The report text of player `client`, report `seq`: a stage report whose
// account names the run, the client and the sequence number.
std::string ReportText(const std::string& tag, int client, long seq) {
  return "b" + tag + "x" + std::to_string(client) + "x" + std::to_string(seq) +
         "_dodud_1=5=dodud=1=chrome=0=-1=win7=1=desk=-1=1";
}

std::string Encode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// One report on its own connection; true when the service acknowledged it.
bool SendReport(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  timeval tv{10, 0};  // a service that stops answering fails the report, never hangs the run
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    std::string answer;
    char buf[4096];
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        ok = n == 0;  // the answer ends with the connection
        break;
      }
      answer.append(buf, static_cast<size_t>(n));
    }
    ok = ok && answer.compare(0, 12, "HTTP/1.0 200") == 0 && answer.find(">true</string>") != std::string::npos;
  }
  close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> ports;
  int clients = 64;
  long perClient = 1000;
  double seconds = 30;
  std::string tag = "run";
  const char* ackedPath = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--port") ports.push_back(atoi(argv[i + 1]));
    else if (key == "--clients") clients = atoi(argv[i + 1]);
    else if (key == "--per-client") perClient = atol(argv[i + 1]);
    else if (key == "--seconds") seconds = atof(argv[i + 1]);
    else if (key == "--tag") tag = argv[i + 1];
    else if (key == "--acked") ackedPath = argv[i + 1];
    else {
      fprintf(stderr, "bench_client: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (ports.empty() || clients <= 0) {
    fprintf(stderr, "bench_client: needs --port and --clients\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
  std::vector<Result> results(static_cast<size_t>(clients));
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      int port = ports[static_cast<size_t>(c) % ports.size()];
      Result& result = results[static_cast<size_t>(c)];
      for (long seq = 0; seq < perClient && std::chrono::steady_clock::now() < deadline; ++seq) {
        std::string text = ReportText(tag, c, seq);
        std::string request = "GET /WriteUserMsg?str=" + Encode(text) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (SendReport(port, request)) {
          result.acked.push_back(text);
        } else {
          ++result.failed;
          usleep(2000);  // a refused connection returns at once: do not spin on it
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long acked = 0, failed = 0;
  FILE* out = ackedPath ? fopen(ackedPath, "w") : nullptr;
  for (const auto& r : results) {
    acked += static_cast<long>(r.acked.size());
    failed += r.failed;
    if (out)
      for (const auto& text : r.acked) fprintf(out, "%s\n", text.c_str());
  }
  if (out) fclose(out);
  printf("acked %ld failed %ld seconds %.3f\n", acked, failed, elapsed);
  return 0;
}
