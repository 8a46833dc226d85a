// What hashing costs through the library, as a host reaches it.
//   bench_HashBench [FILE [RUNS]]
// Per call: the page calls of the hash and cipher methods on a short text
// against Base64Encode of the same text, in microseconds per call (best of
// several batches) and as a ratio to Base64Encode.
// With FILE, file hashing throughput of GetFileMd5Code and GetFileSHA1Code
// through the service object: one line per operation with the best
// wall-clock MB/s (1 MB = 10^6 bytes) of RUNS runs, the best MB/s by the
// calling thread's CPU time (user and kernel; the figure that holds when
// other work shares the machine), and the digest.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "public/crypto/Hash_win.h"
#include "tests/host/TestHost.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"

namespace {

double ThreadCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  const auto ticks = [](const FILETIME& t) { return ULARGE_INTEGER{{t.dwLowDateTime, t.dwHighDateTime}}.QuadPart; };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

using HashFn = HRESULT (STDMETHODCALLTYPE INativeMethods::*)(LPCWSTR, BSTR*);

void Report(INativeMethods* native, const char* label, HashFn fn, const wchar_t* file, double bytes, int runs) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  double best = 0, bestCpu = 0;
  TBstr digest;
  for (int run = 0; run < runs; ++run) {
    LARGE_INTEGER start, end;
    const double cpuStart = ThreadCpuSeconds();
    QueryPerformanceCounter(&start);
    const HRESULT hr = (native->*fn)(file, digest.put());
    QueryPerformanceCounter(&end);
    const double cpu = ThreadCpuSeconds() - cpuStart;
    if (FAILED(hr)) {
      std::fprintf(stderr, "%s failed: 0x%08lX\n", label, static_cast<unsigned long>(hr));
      std::exit(1);
    }
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    const double rate = bytes / seconds / 1e6;
    if (rate > best) best = rate;
    if (cpu > 0 && bytes / cpu / 1e6 > bestCpu) bestCpu = bytes / cpu / 1e6;
  }
  std::printf("%-16s %8.1f MB/s  %8.1f MB/s-cpu  %s\n", label, best, bestCpu, ToUtf8(digest.view()).c_str());
}

// The provider alone: CryptHashData over a buffer already in memory, the
// ceiling for any file hashing built on it.
void ReportProvider(const char* label, THashAlgorithm algorithm) {
  constexpr size_t kBuffer = 64 << 20;
  constexpr int kPasses = 8;
  const std::string buffer(kBuffer, '\x5A');
  double bestCpu = 0;
  for (int run = 0; run < 3; ++run) {
    const double start = ThreadCpuSeconds();
    THash hash(algorithm);
    for (int pass = 0; pass < kPasses; ++pass) hash.Update(buffer);
    hash.Finish();
    const double cpu = ThreadCpuSeconds() - start;
    if (cpu > 0 && kBuffer * double{kPasses} / cpu / 1e6 > bestCpu) bestCpu = kBuffer * double{kPasses} / cpu / 1e6;
  }
  std::printf("%-16s %8s       %8.1f MB/s-cpu  (CryptHashData over memory)\n", label, "-", bestCpu);
}

// Microseconds per page call of `method`: the best of five batches, each
// of at least 20 calls and 200 ms.
double MicrosPerCall(TTestHost& host, std::u16string_view method, const TParams& params) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  double best = 0;
  for (int batch = 0; batch < 5; ++batch) {
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    int calls = 0;
    double seconds = 0;
    do {
      if (!host.Call(method, params).response.Finished()) {
        std::fprintf(stderr, "%s failed\n", ToUtf8(method).c_str());
        std::exit(1);
      }
      ++calls;
      QueryPerformanceCounter(&now);
      seconds = static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    } while (calls < 20 || seconds < 0.2);
    const double micros = seconds * 1e6 / calls;
    if (best == 0 || micros < best) best = micros;
  }
  return best;
}

void ReportPerCall(TTestHost& host) {
  const double base = MicrosPerCall(host, u"Base64Encode", {{u"str", u"abc"}});
  std::printf("per page call, text \"abc\" (ratio to Base64Encode)\n");
  std::printf("%-16s %10.1f us/call\n", "Base64Encode", base);
  const struct {
    const char* label;
    const char16_t* method;
    TParams params;
  } ops[] = {
      {"GetStrMd5Code", u"GetStrMd5Code", {{u"str", u"abc"}}},
      {"GetStrSHA1Code", u"GetStrSHA1Code", {{u"str", u"abc"}}},
      {"CreateAppKey", u"CreateAppKey", {{u"appId", u"a"}, {u"appSecret", u"b"}, {u"timeStamp", u"c"}}},
      {"AESEncrypt", u"AESEncrypt", {{u"data", u"abc"}, {u"key", u""}}},
      {"AESDecrypt", u"AESDecrypt", {{u"data", u"0300000000000000B1CF3E5A1C2F4D9EB8C4A1B5E6F70812"}, {u"key", u""}}},
  };
  for (const auto& op : ops) {
    const double micros = MicrosPerCall(host, op.method, op.params);
    std::printf("%-16s %10.1f us/call  %6.2fx\n", op.label, micros, micros / base);
  }
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  TTestHost host;
  if (!host.Native()) {
    std::fprintf(stderr, "KVNative.dll could not be loaded\n");
    return 1;
  }
  ReportPerCall(host);
  if (argc < 2) return 0;
  const int runs = argc > 2 ? _wtoi(argv[2]) : 3;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(argv[1], GetFileExInfoStandard, &data)) {
    std::fprintf(stderr, "cannot read the file's size\n");
    return 1;
  }
  const double bytes = static_cast<double>(ULARGE_INTEGER{{data.nFileSizeLow, data.nFileSizeHigh}}.QuadPart);
  INativeMethods* native = host.Native();
  std::printf("\n%.0f bytes, best of %d runs (%d-bit)\n", bytes, runs, static_cast<int>(sizeof(void*) * 8));
  Report(native, "GetFileMd5Code", &INativeMethods::GetFileMd5Code, argv[1], bytes, runs);
  Report(native, "GetFileSHA1Code", &INativeMethods::GetFileSHA1Code, argv[1], bytes, runs);
  ReportProvider("provider-MD5", THashAlgorithm::Md5);
  ReportProvider("provider-SHA1", THashAlgorithm::Sha1);
  return 0;
}
