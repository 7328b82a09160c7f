#pragma once

#include <cstdint>
#include <string>

// Amount texts of the POS intake: an amount in minor units divided by the adapter's divisor and
// written with a fixed number of decimals.

constexpr double DefaultDecimalDivisor = 100.0;
constexpr std::int32_t DefaultDecimalCount = 2;

// The decimals actually used: a count outside 0 to 9 gives the default.
std::int32_t EffectiveDecimalCount(std::int32_t decimalCount);
// The divisor actually used: 0, infinity and NaN give the default.
double EffectiveDecimalDivisor(double decimalDivisor);

// amount / divisor with exactly decimalCount decimals (both taken through the Effective rules),
// rounded half away from zero at the last decimal as the decimal value reads, so 1250 / 100 at
// 0 decimals is "13" and -1250 is "-13". A result that rounds to zero has no sign.
std::string FormatAmount(std::int64_t amount, double decimalDivisor, std::int32_t decimalCount,
                         char decimalSeparator);
// The same with the system locale's decimal separator.
std::string FormatAmount(std::int64_t amount, double decimalDivisor, std::int32_t decimalCount);

// The divisor and decimal count that a register's adapter writes its minor-unit amounts with.
class TAmountScale {
  public:
    double DecimalDivisor() const { return fDecimalDivisor; }
    void SetDecimalDivisor(double value) { fDecimalDivisor = value; }
    std::int32_t DecimalCount() const { return fDecimalCount; }
    void SetDecimalCount(std::int32_t value) { fDecimalCount = value; }

  protected:
    std::string AmountText(std::int64_t amount) const {
        return FormatAmount(amount, fDecimalDivisor, fDecimalCount);
    }

  private:
    double fDecimalDivisor = DefaultDecimalDivisor;
    std::int32_t fDecimalCount = DefaultDecimalCount;
};
