// kxsoap bigint: hexadecimal <-> decimal conversion of unsigned integers of any size.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/crypto/kxBigIntegerHelper.h>

#include <ostream>

namespace kx::cli {
namespace {

int RunBigInt(TCliArgs& Args, TCliIO& IO) {
  std::vector<std::string> positional = Args.Positional();
  Args.CheckAllUsed();
  if (positional.size() != 2) throw ECliUsageError("expected a direction and one value");
  const std::string& direction = positional[0];
  if (direction == "hex2dec") {
    IO.Out << TkxBigIntegerHelper::HexToDecimal(positional[1]) << "\n";
  } else if (direction == "dec2hex") {
    IO.Out << TkxBigIntegerHelper::DecimalToHex(positional[1]) << "\n";
  } else {
    throw ECliUsageError("unknown direction '" + direction + "' (hex2dec or dec2hex)");
  }
  return ecSuccess;
}

TCliCommandRegistration Registration({
    "bigint",
    "convert unsigned integers of any size between hexadecimal and decimal",
    "kxsoap bigint hex2dec HEX\n"
    "       kxsoap bigint dec2hex DECIMAL",
    "Converts an unsigned integer of any size, as certificate serial numbers are written:\n"
    "  hex2dec  hexadecimal digits (an odd count gets a leading 0) to decimal without leading\n"
    "           zeros\n"
    "  dec2hex  decimal digits to lower-case hexadecimal padded to a multiple of 4 digits\n"
    "The result is printed on one line. Text that is not a number is an error (exit 1).\n",
    {},
    "",
    RunBigInt,
});

}  // namespace
}  // namespace kx::cli
