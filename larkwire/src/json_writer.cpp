#include "json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "ascii.hpp"

namespace larkwire::detail {

std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    unsigned b = at(k);
    return b >= lo && b <= hi;
  };
  unsigned b0 = at(0);
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b0 >= 0xE1 && b0 <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

namespace {

// The shortest decimal digits of a positive finite double and the position of
// the decimal point relative to them: value = 0.DIGITS * 10^point.
struct Decimal {
  char digits[20];
  int count = 0;
  int point = 0;
};

Decimal shortestDecimal(double v) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  Decimal d;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  int exponent = 0;
  if (p < res.ptr) std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, res.ptr, exponent);
  d.point = exponent + 1;
  return d;
}

void appendExponentForm(std::string& out, const Decimal& d, int min_exponent_digits) {
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  int exponent = d.point - 1;
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  char buf[8];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude);
  for (auto len = res.ptr - buf; len < min_exponent_digits; ++len) out += '0';
  out.append(buf, res.ptr);
}

void appendPlainForm(std::string& out, const Decimal& d) {
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out.append(d.digits, static_cast<std::size_t>(d.count));
  } else if (d.point >= d.count) {
    out.append(d.digits, static_cast<std::size_t>(d.count));
    out.append(static_cast<std::size_t>(d.point - d.count), '0');
  } else {
    out.append(d.digits, static_cast<std::size_t>(d.point));
    out += '.';
    out.append(d.digits + d.point, static_cast<std::size_t>(d.count - d.point));
  }
}

template <class Int>
void appendInteger(std::string& out, Int v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

}  // namespace

void appendQuoted(std::string& out, std::string_view s) {
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t len = utf8SequenceLength(s, i);
      bool line_separator = len == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8;
      if (len != 0 && !line_separator) {
        i += len;
        continue;
      }
      flush();
      if (line_separator) {
        out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out += "\\ufffd";
        ++i;
      }
      run = i;
      continue;
    }
    flush();
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 0xF];
    }
    run = ++i;
  }
  flush();
  out += '"';
}

std::string escapeJSON(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  appendQuoted(out, s);
  return out;
}

void appendJSONReal(std::string& out, double v) {
  if (v == 0) {  // both zeros
    out += '0';
    return;
  }
  if (v < 0) {
    out += '-';
    v = -v;
  }
  Decimal d = shortestDecimal(v);
  if (d.point > -6 && d.point <= 21) {
    appendPlainForm(out, d);
  } else {
    appendExponentForm(out, d, 1);
  }
}

void appendShortestReal(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  if (std::signbit(v)) {
    out += '-';
    v = -v;
  }
  if (v == 0) {
    out += '0';
    return;
  }
  Decimal d = shortestDecimal(v);
  int exponent = d.point - 1;
  if (exponent < -4 || exponent >= 6) {
    appendExponentForm(out, d, 2);
  } else {
    appendPlainForm(out, d);
  }
}

Error unsupportedNumber(double v) {
  std::string text = "json: unsupported value: ";
  appendShortestReal(text, v);
  return Error(std::move(text), ErrorKind::Encode);
}

void JsonWriter::appendInteger(std::int64_t v) { detail::appendInteger(out_, v); }

void JsonWriter::appendInteger(std::uint64_t v) { detail::appendInteger(out_, v); }

Error JsonWriter::value(double v) {
  if (!std::isfinite(v)) return unsupportedNumber(v);
  separate();
  appendJSONReal(out_, v);
  need_comma_ = true;
  return {};
}

}  // namespace larkwire::detail
