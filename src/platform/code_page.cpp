// Code pages: conversions through iconv, with code page 437 by the
// console's table (glibc names it "CP437" too, but the console's table is
// the one the screen has always used, so both directions agree with it).
#include "platform/code_page.hpp"

#include <iconv.h>

#include <cerrno>

#include "platform/console.hpp"

namespace {

// The name iconv knows the code page by.
const char* iconv_name(int cp) {
    switch (cp) {
        case code_page_850:
            return "CP850";
        case code_page_852:
            return "CP852";
        case code_page_865:
            return "CP865";
        case code_page_866:
            return "CP866";
        case code_page_1250:
            return "CP1250";
        case code_page_1251:
            return "CP1251";
        case code_page_1252:
            return "CP1252";
        case code_page_latin1:
            return "ISO-8859-1";
        case code_page_utf8:
            return "UTF-8";
        default:
            return "CP437";
    }
}

// Runs text through a descriptor from -> to.  With keep_bad, a byte the
// source cannot convert is copied as it is and the conversion goes on;
// without, the first such byte ends it with false.
bool run_iconv(const char* to, const char* from, std::string_view text, bool keep_bad,
               std::string& out) {
    out.clear();
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        out.assign(text);
        return keep_bad;
    }
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    bool ok = true;
    char buf[1024];
    while (in_left > 0) {
        char* o = buf;
        size_t o_left = sizeof buf;
        size_t r = ::iconv(cd, &in, &in_left, &o, &o_left);
        out.append(buf, sizeof buf - o_left);
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        if (!keep_bad) {
            ok = false;
            break;
        }
        out.push_back(*in);
        ++in;
        --in_left;
    }
    ::iconv_close(cd);
    return ok;
}

// The code point of the UTF-8 sequence at s[i] (its length in *n), or -1.
long utf8_code_point(std::string_view s, size_t i, size_t* n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (c >= 0xF5 || len == 0 || i + len > s.size()) return -1;
    long cp = c & (0x3F >> (len - 1));
    for (size_t k = 1; k < len; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (t & 0x3F);
    }
    static constexpr long least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    *n = len;
    return cp;
}

// UTF-8 to code page 437 by the console's table.
bool cp437_from_utf8(std::string_view utf8, std::string& out) {
    out.clear();
    char seq[4];
    for (size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            out.push_back(utf8[i++]);
            continue;
        }
        size_t n = 0;
        if (utf8_code_point(utf8, i, &n) < 0) return false;
        int found = -1;
        for (int b = 0x80; b <= 0xFF && found < 0; ++b) {
            size_t m = cp437_to_utf8(static_cast<unsigned char>(b), seq);
            if (m == n && utf8.compare(i, n, std::string_view(seq, m)) == 0) found = b;
        }
        if (found < 0) return false;
        out.push_back(static_cast<char>(found));
        i += n;
    }
    return true;
}

}  // namespace

void code_page_to_utf8(std::string_view text, int cp, std::string& out) {
    if (cp == code_page_437 || cp == 0) {
        out = cp437_to_utf8(text);
        return;
    }
    run_iconv("UTF-8", iconv_name(cp), text, true, out);
}

bool code_page_from_utf8(std::string_view utf8, int cp, std::string& out) {
    if (cp == code_page_437 || cp == 0) return cp437_from_utf8(utf8, out);
    return run_iconv(iconv_name(cp), "UTF-8", utf8, false, out);
}

bool text_is_utf8(std::string_view text) {
    bool multi = false;
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t n = 0;
        if (utf8_code_point(text, i, &n) < 0) return false;
        multi = true;
        i += n;
    }
    return multi;
}

bool typed_text_to_code_page(std::string& text, int cp) {
    if (cp == code_page_utf8 || !text_is_utf8(text)) return true;
    std::string converted;
    if (!code_page_from_utf8(text, cp, converted)) return false;
    text = std::move(converted);
    return true;
}

bool code_page_convert(std::string_view text, int from, int to, std::string& out) {
    if (from == to) {
        out.assign(text);
        return true;
    }
    std::string utf8;
    code_page_to_utf8(text, from, utf8);
    return code_page_from_utf8(utf8, to, out);
}
