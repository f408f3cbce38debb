// kx_bench_send: many small SOAP requests on one connection, the library's side of the send
// measurement (bench/send_measure.sh sets it against one curl process doing the same).
//
//   kx_bench_send URL FILE N    posts the envelope FILE N times with one TkxHttpTransport
//
// Prints the wall time of the N exchanges, the time per request and the connections opened;
// the exit code is non-zero when a request fails or does not answer 200.
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlUnits.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/transport/kxHttpTransport.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: kx_bench_send URL FILE N\n";
    return 2;
  }
  const int count = std::atoi(argv[3]);
  try {
    kx::InitializeUnits();
    std::ifstream file(argv[2], std::ios::binary);
    const std::string envelope{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
    kx::TkxSoapMessage request;
    request.LoadEnvelopeText(envelope, "urn:kx:bench");
    kx::TkxHttpTransport transport({.Url = argv[1]});
    int connections = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      kx::TkxSoapMessage response;
      const kx::TkxHttpResult result = transport.Send(request, response);
      connections += result.Connections;
      if (result.Status != 200) {
        std::cerr << "request " << i << ": HTTP " << result.Status << "\n";
        return 1;
      }
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << "kxsoap: " << count << " requests in " << ms << " ms (" << ms * 1000 / count
              << " us each), " << connections << " connection(s)\n";
  } catch (const kx::Exception& e) {
    std::cerr << e.Message() << "\n";
    return 1;
  }
  return 0;
}
