// An MPFR number that frees itself.
#pragma once

#include <mpfr.h>

namespace zentrovia::deep {

// Owns one mpfr_t from construction to destruction. Copying is deleted, so no two objects clear
// the same number.
class MpfrValue {
 public:
  // mpfr_init2 fixes the starting precision and sets the value to NaN.
  explicit MpfrValue(mpfr_prec_t precision) { mpfr_init2(value_, precision); }
  ~MpfrValue() { mpfr_clear(value_); }
  MpfrValue(const MpfrValue&) = delete;
  MpfrValue& operator=(const MpfrValue&) = delete;
  mpfr_ptr get() { return value_; }
  mpfr_srcptr get() const { return value_; }

 private:
  mpfr_t value_;
};

// An integer that frees itself.
class MpzValue {
 public:
  // Starts at zero, as mpz_init does.
  MpzValue() { mpz_init(value_); }
  ~MpzValue() { mpz_clear(value_); }
  MpzValue(const MpzValue&) = delete;
  MpzValue& operator=(const MpzValue&) = delete;
  mpz_ptr get() { return value_; }
  mpz_srcptr get() const { return value_; }

 private:
  mpz_t value_;
};

}  // namespace zentrovia::deep
