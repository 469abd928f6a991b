#include "store/record_count.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#ifdef QUORVELIN_X86_KERNELS
#include <immintrin.h>
#endif

#include "store/data_format.h"

namespace store {

namespace {

// One byte at a time from p; `afterSeparator` tells whether the byte before p is a separator,
// or p is the start of the run.
std::uint64_t closedPlain(const char* p, const char* end, bool afterSeparator) {
    std::uint64_t count = 0;
    for (; p < end; ++p) {
        const bool closes = *p == separator;
        count += closes && !afterSeparator ? 1 : 0;
        afterSeparator = closes;
    }
    return count;
}

// One byte at a time from p up to the first empty record; p is left there (or at end).
std::uint64_t sideBySidePlain(const char* begin, const char*& p, const char* end) {
    std::uint64_t count = 0;
    bool afterSeparator = p > begin && p[-1] == separator;
    for (; p < end; ++p) {
        if (*p == separator) {
            if (afterSeparator) {
                break;
            }
            ++count;
            afterSeparator = true;
        } else {
            afterSeparator = false;
        }
    }
    return count;
}

#ifdef QUORVELIN_X86_KERNELS

// Sixteen bytes at a time: a separator counts where the byte before it is none. Each byte lane
// adds up to 255 ones before the lanes are summed.
std::uint64_t closedSse2(const char* begin, const char* end) {
    std::uint64_t count = 0;
    const char* p = begin;
    const __m128i bar = _mm_set1_epi8(separator);
    const __m128i zero = _mm_setzero_si128();
    __m128i before = _mm_set1_epi8(-1);  // the byte before begin counts as a separator
    while (end - p >= 16) {
        __m128i lanes = zero;
        const char* const blocks = p + 16 * std::min<std::ptrdiff_t>(255, (end - p) / 16);
        for (; p < blocks; p += 16) {
            const __m128i bars =
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bar);
            const __m128i previous =
                _mm_or_si128(_mm_slli_si128(bars, 1), _mm_srli_si128(before, 15));
            lanes = _mm_sub_epi8(lanes, _mm_andnot_si128(previous, bars));
            before = bars;
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
    }
    return count + closedPlain(p, end, (_mm_movemask_epi8(before) & 0x8000) != 0);
}

std::uint64_t sideBySideSse2(const char* begin, const char*& p, const char* end) {
    std::uint64_t count = 0;
    const __m128i bar = _mm_set1_epi8(separator);
    const __m128i zero = _mm_setzero_si128();
    __m128i before = zero;  // the byte at begin is no separator, so no pair starts before it
    bool pair = false;
    while (!pair && end - p >= 16) {
        __m128i lanes = zero;
        const char* const blocks = p + 16 * std::min<std::ptrdiff_t>(255, (end - p) / 16);
        for (; p < blocks; p += 16) {
            const __m128i bars =
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), bar);
            const __m128i previous =
                _mm_or_si128(_mm_slli_si128(bars, 1), _mm_srli_si128(before, 15));
            if (_mm_movemask_epi8(_mm_and_si128(bars, previous)) != 0) {
                pair = true;  // the bytes from p on go one by one
                break;
            }
            lanes = _mm_sub_epi8(lanes, bars);
            before = bars;
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
    }
    return count + sideBySidePlain(begin, p, end);
}

// The separators among the 64 bytes from p, one bit each.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t separators64(const char* p) {
    const __m256i bar = _mm256_set1_epi8(separator);
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), bar)));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), bar)));
    return low | (std::uint64_t{high} << 32);
}

__attribute__((target("avx2,popcnt"))) std::uint64_t closedAvx2(const char* begin,
                                                                const char* end) {
    std::uint64_t count = 0;
    std::uint64_t carry = 1;  // the byte before begin counts as a separator
    const char* p = begin;
    for (; end - p >= 64; p += 64) {
        const std::uint64_t bars = separators64(p);
        const std::uint64_t previous = (bars << 1) | carry;
        count += static_cast<std::uint64_t>(__builtin_popcountll(bars & ~previous));
        carry = bars >> 63;
    }
    return count + closedPlain(p, end, carry != 0);
}

__attribute__((target("avx2,popcnt"))) std::uint64_t sideBySideAvx2(const char* begin,
                                                                    const char*& p,
                                                                    const char* end) {
    std::uint64_t count = 0;
    std::uint64_t carry = 0;  // the byte at begin is no separator
    for (; end - p >= 64; p += 64) {
        const std::uint64_t bars = separators64(p);
        if ((bars & ((bars << 1) | carry)) != 0) {
            break;  // an empty record in these bytes: they go one by one
        }
        count += static_cast<std::uint64_t>(__builtin_popcountll(bars));
        carry = bars >> 63;
    }
    return count + sideBySidePlain(begin, p, end);
}

bool processorHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0;
    }();
    return has;
}

#endif

}  // namespace

bool countKernelAvailable(CountKernel kernel) {
    switch (kernel) {
        case CountKernel::sse2:
#ifdef QUORVELIN_X86_KERNELS
            return true;
#else
            return false;
#endif
        case CountKernel::avx2:
#ifdef QUORVELIN_X86_KERNELS
            return processorHasAvx2();
#else
            return false;
#endif
        case CountKernel::plain:
        case CountKernel::best:
            break;
    }
    return true;
}

namespace {

// The way a count goes: the one asked for when this processor has it, else one byte at a time;
// `best` is the fastest there is.
CountKernel resolve(CountKernel kernel) {
    if (kernel == CountKernel::best) {
        static const CountKernel fastest = [] {
            if (countKernelAvailable(CountKernel::avx2)) {
                return CountKernel::avx2;
            }
            return countKernelAvailable(CountKernel::sse2) ? CountKernel::sse2 : CountKernel::plain;
        }();
        return fastest;
    }
    return countKernelAvailable(kernel) ? kernel : CountKernel::plain;
}

}  // namespace

std::uint64_t countClosedRecords(const char* begin, const char* end, CountKernel kernel) {
    switch (resolve(kernel)) {
#ifdef QUORVELIN_X86_KERNELS
        case CountKernel::avx2:
            return closedAvx2(begin, end);
        case CountKernel::sse2:
            return closedSse2(begin, end);
#endif
        default:
            return closedPlain(begin, end, true);
    }
}

SideBySide countSideBySide(const char* begin, const char* end, CountKernel kernel) {
    const char* p = begin;
    SideBySide result;
    switch (resolve(kernel)) {
#ifdef QUORVELIN_X86_KERNELS
        case CountKernel::avx2:
            result.records = sideBySideAvx2(begin, p, end);
            break;
        case CountKernel::sse2:
            result.records = sideBySideSse2(begin, p, end);
            break;
#endif
        default:
            result.records = sideBySidePlain(begin, p, end);
            break;
    }
    const void* last =
        p > begin ? memrchr(begin, separator, static_cast<std::size_t>(p - begin)) : nullptr;
    result.stop = last != nullptr ? static_cast<const char*>(last) + 1 : begin;
    return result;
}

}  // namespace store
