// Spectra for the sound's tests. The amplitude of one frequency in a stretch of sound is
// a Hann-windowed DFT taken at that frequency alone (a Goertzel recurrence), so a test
// asks for exactly the frequencies it wants instead of the bins of a power of two; on top
// of it, the strongest frequency of a band and the fundamental of a harmonic sound.
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

struct Spectrum {
    std::vector<double> x;  // windowed samples
    double rate = 0;
    double window_sum = 0;
};

// A stretch of `rate` samples per second, windowed once for every frequency asked.
inline Spectrum spectrum_of(const float* samples, size_t n, double rate) {
    Spectrum s;
    s.rate = rate;
    s.x.resize(n);
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * pi * double(i) / double(n > 1 ? n - 1 : 1));
        s.x[i] = w * samples[i];
        s.window_sum += w;
    }
    return s;
}

// The amplitude of a sine of `hz` in the stretch (a full-scale sine gives about 1).
inline double spectrum_amplitude(const Spectrum& s, double hz) {
    const double coeff = 2 * std::cos(2 * 3.14159265358979323846 * hz / s.rate);
    double s1 = 0, s2 = 0;
    for (double v : s.x) {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / s.window_sum;
}

// The frequency in lo..hi with the largest amplitude: a scan at a quarter of the
// stretch's resolution, then a finer one around the best.
inline double spectrum_strongest(const Spectrum& s, double lo, double hi) {
    const double step = s.rate / double(s.x.size()) / 4;
    double best = lo, best_a = -1;
    for (double f = lo; f <= hi; f += step) {
        const double a = spectrum_amplitude(s, f);
        if (a > best_a) best_a = a, best = f;
    }
    const double centre = best;
    for (double f = centre - step; f <= centre + step; f += step / 16) {
        const double a = spectrum_amplitude(s, f);
        if (a > best_a) best_a = a, best = f;
    }
    return best;
}

// How well `f` explains the sound as its fundamental: the product of the amplitudes of
// its first `harmonics` multiples (as a sum of logarithms). Half of it asks for lines
// between the harmonics, where there is next to nothing; twice it misses the odd
// harmonics and takes higher, weaker ones.
inline double spectrum_harmonic_score(const Spectrum& s, double f, int harmonics) {
    double score = 0;
    for (int k = 1; k <= harmonics; ++k) score += std::log(spectrum_amplitude(s, k * f) + 1e-9);
    return score;
}

// The fundamental between lo and hi by the harmonic score, in steps of 0.5%.
inline double spectrum_fundamental(const Spectrum& s, double lo, double hi, int harmonics) {
    double best = lo, best_score = -1e300;
    for (double f = lo; f <= hi; f *= 1.005) {
        const double score = spectrum_harmonic_score(s, f, harmonics);
        if (score > best_score) best_score = score, best = f;
    }
    return best;
}

// Every `factor` samples averaged into one: the low frequencies kept at a fraction of
// the cost of looking at them.
inline std::vector<float> spectrum_decimate(const std::vector<float>& x, int factor) {
    std::vector<float> out(x.size() / size_t(factor));
    for (size_t i = 0; i < out.size(); ++i) {
        double sum = 0;
        for (int j = 0; j < factor; ++j) sum += x[i * size_t(factor) + size_t(j)];
        out[i] = float(sum / factor);
    }
    return out;
}
