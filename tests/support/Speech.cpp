/*
 * Makes spoken test audio by piping espeak-ng through sox, and measures how closely two 16-bit
 * sample streams match at a delay. correlationAt gives the normalised correlation at one lag, and
 * bestCorrelation scans every lag up to a bound. alignedCorrelation scans 4:1 averaged copies
 * first, then refines within two coarse steps of the winner.
 */
#include "support/Speech.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/Unavailable.h"

namespace kxo::test {
namespace {

double correlationAt(const std::vector<int16_t>& x, const std::vector<int16_t>& y, std::size_t lag)
{
    // A lag past the end of y leaves nothing to compare.
    if (lag >= y.size()) {
        return 0.0;
    }
    // Only the overlap counts: with x of 100 samples, y of 80 and lag 30, n is 50.
    const std::size_t n = std::min(x.size(), y.size() - lag);
    double xy = 0.0;
    double xx = 0.0;
    double yy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = x[i];
        const double b = y[i + lag];
        xy += a * b;
        xx += a * a;
        yy += b * b;
    }
    // Silence on either side gives 0 rather than a division by zero.
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

std::vector<int16_t> averaged(const std::vector<int16_t>& samples, std::size_t factor)
{
    std::vector<int16_t> out(samples.size() / factor);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int sum = 0;
        for (std::size_t k = 0; k < factor; ++k) {
            sum += samples[i * factor + k];
        }
        // Integer division truncates toward zero, and samples that do not fill a whole group are
        // dropped, so 10 samples with factor 4 give 2.
        out[i] = static_cast<int16_t>(sum / static_cast<int>(factor));
    }
    return out;
}

} // namespace

std::vector<int16_t> synthesizeSpeech(const std::string& text)
{
    if (!programInstalled("espeak-ng") || !programInstalled("sox")) {
        return {};
    }
    const std::string command = "espeak-ng --stdout \"" + text
        + "\" 2>/dev/null | sox -D -t wav - -t raw -r 16000 -c 1 -b 16 -e signed-integer - "
          "2>/dev/null";
    std::vector<int16_t> samples;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        int16_t buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, sizeof(int16_t), 4096, pipe)) > 0) {
            samples.insert(samples.end(), buffer, buffer + got);
        }
        pclose(pipe);
    }
    return samples;
}

double bestCorrelation(
    const std::vector<int16_t>& x, const std::vector<int16_t>& y, std::size_t maxLag, std::size_t& bestLag)
{
    double best = 0.0;
    for (std::size_t lag = 0; lag <= maxLag && lag < y.size(); ++lag) {
        const double c = correlationAt(x, y, lag);
        // Only correlations above 0 count, so bestLag keeps the caller's value when none is
        // positive.
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    return best;
}

double alignedCorrelation(
    const std::vector<int16_t>& x, const std::vector<int16_t>& y, std::size_t maxLag, std::size_t& bestLag)
{
    constexpr std::size_t kFactor = 4;
    std::size_t coarseLag = 0;
    bestCorrelation(averaged(x, kFactor), averaged(y, kFactor), maxLag / kFactor, coarseLag);
    const std::size_t centre = coarseLag * kFactor;
    // Coarse lag 5 gives centre 20 and a window of 12..28, also capped at maxLag.
    const std::size_t from = centre > 2 * kFactor ? centre - 2 * kFactor : 0;
    double best = 0.0;
    bestLag = centre;
    for (std::size_t lag = from; lag <= centre + 2 * kFactor && lag <= maxLag; ++lag) {
        const double c = correlationAt(x, y, lag);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    return best;
}

} // namespace kxo::test
