/* fnmatch() for Windows, where the C library has none: shell wildcards as
 * POSIX defines them ("*", "?", "[...]" with ranges and "!" or "^"), with
 * the flags the tools use. FNM_CASEFOLD folds ASCII letters only, as the
 * system compares names; without FNM_NOESCAPE a backslash quotes the next
 * character. FNM_PATHNAME: a slash is matched only by a slash. */
#ifndef ZRK_WIN32_FNMATCH_H
#define ZRK_WIN32_FNMATCH_H

#define FNM_NOMATCH 1
#define FNM_NOESCAPE 0x01
#define FNM_PATHNAME 0x02
#define FNM_CASEFOLD 0x10

namespace zrk_fnmatch {

inline char fold(char c, int flags) {
    return (flags & FNM_CASEFOLD) && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/* A bracket expression at p (just past '['): whether c is in it; `end`
 * gets the character after its ']'. Null `end`: not a complete expression. */
inline bool in_bracket(const char* p, char c, int flags, const char*& end) {
    const bool negate = *p == '!' || *p == '^';
    if (negate) ++p;
    bool matched = false;
    bool first = true;
    while (*p != '\0' && (first || *p != ']')) {
        first = false;
        char low = *p;
        if (low == '\\' && !(flags & FNM_NOESCAPE) && p[1] != '\0') low = *++p;
        ++p;
        char high = low;
        if (*p == '-' && p[1] != ']' && p[1] != '\0') {
            high = p[1];
            if (high == '\\' && !(flags & FNM_NOESCAPE) && p[2] != '\0') high = *++p;
            p += 2;
        }
        const char fc = fold(c, flags);
        if (fold(low, flags) <= fc && fc <= fold(high, flags)) matched = true;
        if (low <= c && c <= high) matched = true;
    }
    if (*p != ']') {
        end = nullptr;
        return false;
    }
    end = p + 1;
    return matched != negate;
}

inline int match(const char* p, const char* s, int flags) {
    while (*p != '\0') {
        switch (*p) {
            case '?':
                if (*s == '\0' || ((flags & FNM_PATHNAME) && *s == '/')) return FNM_NOMATCH;
                ++p;
                ++s;
                break;
            case '*': {
                while (*p == '*') ++p;
                if (*p == '\0') {
                    if (flags & FNM_PATHNAME) {
                        for (const char* t = s; *t != '\0'; ++t)
                            if (*t == '/') return FNM_NOMATCH;
                    }
                    return 0;
                }
                for (const char* t = s;; ++t) {
                    if (match(p, t, flags) == 0) return 0;
                    if (*t == '\0' || ((flags & FNM_PATHNAME) && *t == '/')) return FNM_NOMATCH;
                }
            }
            case '[': {
                if (*s == '\0' || ((flags & FNM_PATHNAME) && *s == '/')) return FNM_NOMATCH;
                const char* end = nullptr;
                const bool in = in_bracket(p + 1, *s, flags, end);
                if (end == nullptr) {  // no closing ']': a plain '['
                    if (*s != '[') return FNM_NOMATCH;
                    ++p;
                    ++s;
                    break;
                }
                if (!in) return FNM_NOMATCH;
                p = end;
                ++s;
                break;
            }
            case '\\':
                if (!(flags & FNM_NOESCAPE) && p[1] != '\0') ++p;
                [[fallthrough]];
            default:
                if (fold(*p, flags) != fold(*s, flags)) return FNM_NOMATCH;
                ++p;
                ++s;
                break;
        }
    }
    return *s == '\0' ? 0 : FNM_NOMATCH;
}

}  // namespace zrk_fnmatch

/* 0 when `string` matches `pattern`, FNM_NOMATCH when not. */
inline int fnmatch(const char* pattern, const char* string, int flags) {
    return zrk_fnmatch::match(pattern, string, flags);
}

#endif
