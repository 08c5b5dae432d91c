#pragma once
/// The configuration the whole-program tests run with: the board, a modem on
/// comport 2 at device, and the command script W.CMD beside it.
#include <string>

#include "tests/support/golden.h"

namespace nimbrel::testing {

inline void write_test_config(const std::string& path, const std::string& device, const std::string& baud = "9600") {
    write_file(path,
               "bbs name=The Weather Board\r\nbbs type=GAP\r\n"
               "comport2 device=" + device + "\r\n"
               "weather com port=2\r\nweather access number=555-0199\r\n"
               "weather modem init=ATZ\r\nweather baud=" + baud + "\r\nweather dial prefix=ATDT\r\n"
               "weather tries=2\r\nweather delay=3\r\nweather long distance=NONE\r\n"
               "Weather leave line busy=NO\r\nWeather command file=W.CMD\r\n");
}

}  // namespace nimbrel::testing
