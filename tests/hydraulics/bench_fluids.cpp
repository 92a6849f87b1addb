// Property evaluations per second of the current fluid for each
// formulation, and the number of heap calls made while evaluating, which
// must be 0. Prints name=value lines.
// Usage: vkr_fluid_bench [evaluations per property]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_registry.h"
#include "tables/vkr_tablestore.h"
#include "runtime/vkr_system.h"
#include "tests/heap_count.h"
#include "tools/vkr_cli.h"

namespace {

// Must stay a power of two: the timed loops pick a pressure with i & (kPressures - 1), which walks
// 0..1023 only because 1023 is all ones in binary.
const int kPressures = 1024;
// Filled once in main before any fluid is defined, then only read by the timed loops.
double gPressures[kPressures];

// name prefixes each printed line; index is the slot handed to sethdind_ and must match the slot
// defineFluids gave that formulation.
struct Formulation {
    const char *name;
    int index;
};

// eval reads a pressure through a pointer and returns a property of the selected fluid, so one
// table drives all five timed loops.
struct Property {
    const char *name;
    double (*eval)(const double *);
};

// patrho_ is not here because it takes a density; main times it separately after these five.
const Property kProperties[] = {
    {"rhoatp", rhoatp_}, {"bmatp", bmatp_}, {"muatp", muatp_}, {"q0top", q0top_}, {"fvoid", fvoid_},
};

// Formulation 5 reaches these through fpuserd_; each reads temperature and pressure through
// pointers, and the viscosity ignores the pressure.
double userDensity(double *t, double *p) { return 900 - *t + *p * 1e-6; }
double userBulk(double *t, double *p) { return 1e9 + *t * 1e6 + *p; }
double userViscosity(double *t, double *) { return 0.001 * *t; }

// A table fluid blended between two temperatures: bulk moduli and
// viscosities at 21 pressures from 0 to 400 bar.
void defineTableFluid(int index)
{
    std::vector<std::string> lines = {"1", "2"};  // bulk modulus in bar, two temperatures
    // For t = 20 and 40 this writes a line of 850 (then 840) and 0, the temperature, the count 21,
    // and 21 pairs of pressure 0, 20, ..., 400 and modulus; at t = 40, i = 20 the modulus is 16000
    // - 1000 + 400 = 15400.
    for (double t : {20.0, 40.0}) {
        lines.push_back(std::to_string(850 - (t - 20) / 2) + " 0");
        lines.push_back(std::to_string(t));
        lines.push_back("21");
        for (int i = 0; i <= 20; ++i)
            lines.push_back(std::to_string(20 * i) + " " + std::to_string(16000 - 50 * (t - 20) + 20 * i));
    }
    lines.push_back("1");  // absolute viscosity in cP, two temperatures
    lines.push_back("2");
    // The viscosities run from 46 to 46.2 at 20 degrees and from 46 - 0.8 * 20 = 30 to 30.2 at 40
    // degrees.
    for (double t : {20.0, 40.0}) {
        lines.push_back(std::to_string(t));
        lines.push_back("21");
        for (int i = 0; i <= 20; ++i)
            lines.push_back(std::to_string(20 * i) + " " + std::to_string(46 - (t - 20) * 0.8 + 0.01 * i));
    }
    // These pointers point into the strings held by lines, so lines must outlive the registration
    // call; data() on a non-const string gives the char * it takes.
    std::vector<char *> list;
    for (std::string &l : lines) list.push_back(l.data());
    // The table is registered in memory under this name, and fptables_ below finds it by the same
    // name, so the two strings must agree.
    rtable_multi_line_add("bench_fluid.tab", list.data(), int(list.size()));
    // t = 30 lies midway between the table's two temperatures, so the fluid is blended from both
    // curves.
    double sat = -50000, air = 1, t = 30, poly = 1.4, muAir = 2e-5, high = -90000, low = -95000;
    double muVap = 1e-5, m = 200, airDen = 1.2;
    fptables_(&index, &sat, &air, &t, &poly, "bench_fluid.tab", &muAir, &high, &low, &muVap, &m,
              &airDen);
}

void defineFluids()
{
    double rho = 850, b = 1.7e9, slope = 0, mu = 0.051, sat = -50000, air = 1, t = 40, n = 1.4;
    double muAir = 2e-5, high = -90000, low = -95000, muVap = 1e-5, m = 200, airDen = 1.2;
    // Slots 1 to 6 must match the formulations table in main; fuelNumber is passed alongside as a
    // fuel choice, not as a slot.
    int general = 1, old = 2, simple = 3, fuel = 4, user = 5, fuelNumber = 3;
    fpconbmu2_(&general, &rho, &b, &slope, &mu, &sat, &air, &t, &n, &muAir, &high, &low, &muVap,
               &m, &airDen);
    fpconbmu2_(&old, &rho, &b, &slope, &mu, &sat, &air, &t, &n, &muAir, &high, &high, &muVap, &m,
               &airDen);
    double spare = 0;
    fpspind_(&simple, &rho, &b, &mu, &sat, &air, &t, &n, &spare);
    // The fuel choice comes first and the slot second here, unlike the other definitions.
    fpkqprop_(&fuelNumber, &fuel, &high, &low, &m, &muAir, &muVap, &air, &t, &n);
    fpuserd_(&user, userDensity, userBulk, userViscosity);
    defineTableFluid(6);
}

}  // namespace

const char kUsage[] =
    "Usage: vkr_fluid_bench [EVALUATIONS]\n"
    "Property evaluations per second of the current fluid for each formulation,\n"
    "each property evaluated EVALUATIONS times (default 2000000), and the heap\n"
    "calls made while evaluating, which must be 0; prints name=value lines.\n";

int main(int argc, char **argv)
{
    const vkrcli::Program program{"vkr_fluid_bench", kUsage};
    vkrcli::answerHelp(program, argc, argv);
    if (argc > 2) vkrcli::refuse(program, "too many arguments");
    const long n = argc > 1 ? vkrcli::count(program, argv[1], 1, "number of evaluations") : 2000000;
    // The same arguments as the current system of the hydraulic test fixtures.
    VKRSystem *sys = InitGlobalSystem(1, 1, 1, 0);
    SetGlobalSystem(sys);
    // Clearing firstCall puts the run past its first evaluation before any fluid is defined or
    // timed.
    sys->firstCall = 0;
    // Across every region: vapour, vaporisation, air release, dissolved.
    for (int i = 0; i < kPressures; ++i)
        gPressures[i] = -99000.0 + (2e7 + 99000.0) * (i * 0.61803398875 - int(i * 0.61803398875));
    defineFluids();

    const Formulation formulations[] = {
        {"general", 1}, {"old_general", 2}, {"simple", 3}, {"fuel", 4}, {"user_functions", 5},
        {"table", 6},
    };
    long heapCalls = 0;
    double sink = 0;
    for (const Formulation &f : formulations) {
        sethdind_(&f.index);
        for (const Property &prop : kProperties) {
            sink += prop.eval(&gPressures[0]);  // derived constants, cached density at 0
            // Counting starts only after the warm-up call, so heap use while building derived
            // constants is not charged.
            gHeapCalls = 0;
            gCounting = true;
            auto start = std::chrono::steady_clock::now();
            for (long i = 0; i < n; ++i) {
                sethdind_(&f.index);  // as every hydraulic calculation does
                sink += prop.eval(&gPressures[i & (kPressures - 1)]);
            }
            auto stop = std::chrono::steady_clock::now();
            gCounting = false;
            heapCalls += gHeapCalls;
            double seconds = std::chrono::duration<double>(stop - start).count();
            std::printf("%s.%s_per_s=%.0f\n", f.name, prop.name, static_cast<double>(n) / seconds);
        }
        // The inverse: densities of the same pressures back to pressures.
        static double densities[kPressures];
        // The densities come from the same pressures and are computed before counting starts, so
        // their evaluation is not charged to patrho_.
        for (int i = 0; i < kPressures; ++i) densities[i] = rhoatp_(&gPressures[i]);
        sink += patrho_(&densities[0]);  // builds the inverse of the fluid
        gHeapCalls = 0;
        gCounting = true;
        // The inverse is timed a tenth as often but at least once: 2000000 gives 200000, while 5
        // gives 0 and falls back to 1.
        long m = n / 10 > 0 ? n / 10 : 1;
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < m; ++i) {
            sethdind_(&f.index);
            sink += patrho_(&densities[i & (kPressures - 1)]);
        }
        auto stop = std::chrono::steady_clock::now();
        gCounting = false;
        heapCalls += gHeapCalls;
        double seconds = std::chrono::duration<double>(stop - start).count();
        std::printf("%s.patrho_per_s=%.0f\n", f.name, static_cast<double>(m) / seconds);
    }
    // kCounted is false under the sanitizers, so a note replaces the count.
    if (kCounted)
        std::printf("heap_calls_while_evaluating=%ld\n", heapCalls);
    else
        std::printf("heap_calls_while_evaluating=not counted under the sanitizers\n");
    // Printing the sum keeps every evaluated result in use.
    std::printf("checksum=%g\n", sink);
    // The system is made current again before the run ends, as HydTest::endRun does.
    SetGlobalSystem(sys);
    VkrCallAtEnd(0);
    DeleteGlobalSystem(&sys);
    // Any counted heap call makes the exit status 1.
    return heapCalls == 0 ? 0 : 1;
}
