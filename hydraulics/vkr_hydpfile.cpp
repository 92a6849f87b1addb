// The fluid transfer file between a master and its child models.
#include "hydraulics/vkr_hydpfile.h"

#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "hydraulics/vkr_fluidregistry.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_cnumbers.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_text.h"

namespace {

// No upper limit but the double range: a number that overflowed to inf is
// no value.
constexpr double kNoLimit = std::numeric_limits<double>::max();
constexpr double kLowestPressure = -200000.0;
constexpr double kAbsoluteZero = -273.15;

// Builds the transfer file name from the circuit name, adding the extension only in a batch run:
// "circ" gives "circ.hydp" alone and "circ.hydp.3" in a batch run with extension "3"; a null name
// gives ".hydp".
std::string transferName(const char *name, bool batch, const char *extension)
{
    std::string n = std::string(name ? name : "") + ".hydp";
    if (batch) n += std::string(".") + (extension ? extension : "");
    return n;
}

// Any one of the six user function pointers makes a record untransferable, because the file
// carries only numbers.
bool hasUserFunction(const GeneralFluidProp &r)
{
    return r.userDensity || r.userBulkModulus || r.userViscosity || r.userVoidFraction ||
           r.userTemperature || r.userPressureFromDensity;
}

// Only warns on stderr and lets the run go on; the caller then leaves the record out of the file.
void cannotTransfer(int index, const char *why)
{
    vkrfprintf(stderr, "The fluid property %d uses %s.\n", index, why);
    vkrfprintf(stderr, "This property CANNOT be transferred to a slave automatically.\n");
    vkrfprintf(stderr, "If you want to use this property, copy/paste it from\n");
    vkrfprintf(stderr, "the master to the slave.\n");
}

// The file has no place for them: user functions and the bulk-modulus
// slope, which a child would otherwise take as 0.
bool transferable(const GeneralFluidProp &r)
{
    if (hasUserFunction(r)) {
        cannotTransfer(r.index, "user defined functions");
        return false;
    }
    if (r.bulkModulusSlope != 0.0) {
        cannotTransfer(r.index, "a pressure dependent bulk modulus");
        return false;
    }
    return true;
}

// Counts failed writes; the file is written only when none failed.
struct Writer {
    // Not owned here; masterwritehydp opens and closes the file around the writer.
    FILE *f;
    // Sticky: once a write fails, later writes still run, but the file is reported as not written.
    bool failed = false;
    void line(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, format);
        const vkr::CNumbers c;
        // A negative count from vfprintf marks a failed write.
        if (std::vfprintf(f, format, ap) < 0) failed = true;
        va_end(ap);
    }
    // 14 digits after the point give 15 significant digits, so the child reads back almost the
    // same double.
    void value(double v) { line("%25.14e\n", v); }
};

// The registry holds a fraction and the file holds per cent: 0.02 is written as 2, inside the
// 0..100 range that airContent accepts.
double percent(double fraction) { return fraction * 100.0; }
// The registry holds kelvin and the file holds degC: 293.15 K is written as 20, which the reader
// checks against kAbsoluteZero.
double celsius(double kelvin) { return kelvin - 273.15; }

// Reads one number of at least min; the upper bound is the largest double, so only overflow to
// infinity fails.
double real(FILE *f, const char *name, double min) { return GetAsciiReal(f, min, kNoLimit, name); }
double airContent(FILE *f, const char *name) { return GetAsciiReal(f, 0.0, 100.0, name); }
double temperature(FILE *f, const char *name) { return real(f, name, kAbsoluteZero); }
double pressure(FILE *f, const char *name) { return real(f, name, kLowestPressure); }
// Held to the floor of the fluid definitions.
double bulkModulusOf(FILE *f, const char *name) { return real(f, name, HYD_MIN_BULK_MODULUS); }

}  // namespace

extern "C" {

void masterwritehydp(void)
{
    HydIndexList *list = GetOrCreateHydIndexList();
    // The registry must be filled before its counts and records are read.
    if (!list->initialised) inifprop_();
    // Writes at most once per run; the flag is set only after a complete write.
    if (list->transferWritten == 1) return;

    const bool batch = isbatchrun_() != 0;
    const char *extension = GetFileNameExtension();
    // A batch run needs a non-empty extension, which goes into the file name.
    if (batch && (!extension || !*extension)) {
        vkrfprintf(stderr, "batch run has invalid extension!\n");
        VkrExit(1);
    }
    const std::string name = transferName(GetCircuitName(), batch, extension);
    vkr::File file(name.c_str(), "w", nullptr);
    if (!file) {
        const std::string message = "Unable to open file " + name + " for writing.\n";
        vkrfprintf(stderr, "%s", message.c_str());
        VkrExit(1);
    }

    // A first pass decides which general records go out, so that the count line matches the
    // records that follow; each skipped record has already been warned about.
    std::vector<bool> written(size_t(list->generalCount));
    int general = 0;
    for (int i = 0; i < list->generalCount; ++i) {
        written[size_t(i)] = transferable(list->generalProps[i]);
        if (written[size_t(i)]) ++general;
    }

    Writer w{file.get()};
    w.line("# Number of general properties.\n%d\n", general);
    for (int i = 0; i < list->generalCount; ++i) {
        if (!written[size_t(i)]) continue;
        const GeneralFluidProp &r = list->generalProps[i];
        // Writes i + 1, the position among all the master's general records, so skipped records
        // leave gaps; the reader skips this line as a comment.
        w.line("# The following lines define general property %d.\n", i + 1);
        w.line("%d\n", r.index);
        w.line("%d\n", r.kind);
        // The table file name line appears only for a non-zero kind; the reader reads it only for
        // kind 1, and any kind other than 0 or 1 stops the reader.
        if (r.kind != 0) w.line("%s\n", r.tableFileName ? r.tableFileName : "");
        // The order of these 13 values must match the order of the reads in
        // GetAndInstallAGeneralProp.
        for (double v : {r.density, r.bulkModulus, r.viscosity, r.satPressure, percent(r.airFraction),
                         celsius(r.temperature), r.polytropicIndex, r.airViscosity,
                         r.vapourPressureHigh, r.vapourPressureLow, r.vapourViscosity,
                         r.vapourMolarMass, r.airDensity})
            w.value(v);
    }
    // Fuel records go out without a transferability check.
    w.line("# Number of Kestmar properties.\n%d\n", list->fuelCount);
    for (int i = 0; i < list->fuelCount; ++i) {
        const FuelFluidProp &r = list->fuelProps[i];
        w.line("# The following lines define Kestmar property %d.\n", i + 1);
        w.line("%d\n", r.index);
        w.line("%d\n", r.fuel);
        // The order of these 8 values must match GetAndInstallAKestmarProp.
        for (double v : {r.vapourPressureHigh, r.vapourPressureLow, r.vapourMolarMass, r.airViscosity,
                         r.vapourViscosity, percent(r.airFraction), celsius(r.temperature),
                         r.polytropicIndex})
            w.value(v);
    }
    w.line("# Number of simple properties.\n%d\n", list->simpleCount);
    for (int i = 0; i < list->simpleCount; ++i) {
        const SimpleFluidProp &r = list->simpleProps[i];
        w.line("# The following lines define simple property %d.\n", i + 1);
        w.line("%d\n", r.index);
        // The order of these 8 values must match GetAndInstallASimpleProp.
        for (double v : {r.density, r.bulkModulus, r.viscosity, r.satPressure, percent(r.airFraction),
                         celsius(r.temperature), r.polytropicIndex, r.spareValue})
            w.value(v);
    }
    // A file cut short must not count as written: the children would read
    // part of the fluids.
    const bool failed = w.failed || std::ferror(file.get()) != 0;
    // A failed close counts as a failed write too, because close may still flush buffered data.
    if (file.close() != 0 || failed) {
        vkrfprintf(stderr, "Unable to write file %s.\n", name.c_str());
        VkrExit(1);
    }
    list->transferWritten = 1;
}

void slavereadhydp(const char *name, int batch, const char *extension)
{
    HydIndexList *list = GetOrCreateHydIndexList();
    // A child must read the file before it defines any fluid of its own; a single fluid already in
    // the registry stops the run.
    if (list->generalCount > 0 || list->fuelCount > 0 || list->simpleCount > 0) {
        const char *late = "Slave is trying to install hydraulic\nfluid properties too late.\n";
        vkrfprintf(stderr, "%s", late);
        vkrfprintf(stdout, "%s", late);
        VkrExit(1);
    }
    const std::string file = transferName(name, batch != 0, extension);
    // A missing file is no error: the child just runs with no transferred fluids.
    if (::access(file.c_str(), F_OK) != 0) {
        vkrfprintf(stdout, "File %s does not exist.\n", file.c_str());
        vkrfprintf(stdout, "Assuming there are no hydraulic fluid properties.\n");
        return;
    }
    vkr::File f(file.c_str(), "r", "fluid file");
    if (!f) {
        vkrfprintf(stderr, "Unable to open file %s for reading.\n", file.c_str());
        VkrExit(1);
    }
    // Peeks one character to catch an empty file, then puts it back so the first comment line is
    // still read.
    int first = std::getc(f.get());
    if (first == EOF) {
        vkrfprintf(stderr, "\nFile %s is empty.\n", file.c_str());
        VkrExit(1);
    }
    std::ungetc(first, f.get());

    using Installer = void (*)(FILE *, const char *);
    // The three sections are read in the order the master writes them: general, fuel, simple.
    for (Installer install :
         {GetAndInstallAGeneralProp, GetAndInstallAKestmarProp, GetAndInstallASimpleProp}) {
        IgnoreComment(f.get());
        // The record count must lie between 0 and HYD_INDEX_COUNT.
        const int count = GetAsciiInteger(f.get(), 0, HYD_INDEX_COUNT, file.c_str());
        for (int i = 0; i < count; ++i) {
            // Skips the comment line that the writer puts before each record.
            IgnoreComment(f.get());
            install(f.get(), file.c_str());
        }
    }
}

void GetAndInstallAGeneralProp(FILE *f, const char *name)
{
    const int index = GetAsciiInteger(f, 0, HYD_MAX_INDEX, name);
    // Only kinds 0 and 1 are accepted; any other kind stops the run.
    const int kind = GetAsciiInteger(f, 0, 1, name);
    // Frees the table file name on every return path.
    vkr::Malloced<char> tableFile;
    if (kind == 1) {
        tableFile.p = GetFileNameFromText(f);
        if (!tableFile.p) {
            vkrfprintf(stderr, "Invalid data in file %s.\n", name);
            VkrExit(1);
        }
    }
    const double density = real(f, name, 0.0);
    // A table fluid's record holds 0: its file gives the bulk modulus.
    const double bulkModulus = kind == 1 ? real(f, name, 0.0) : bulkModulusOf(f, name);
    const double viscosity = real(f, name, 0.0);
    const double satPressure = pressure(f, name);
    const double air = airContent(f, name);
    const double t = temperature(f, name);
    const double polytropic = real(f, name, 0.0);
    const double airViscosity = real(f, name, 0.0);
    const double vapourHigh = pressure(f, name);
    const double vapourLow = pressure(f, name);
    const double vapourViscosity = real(f, name, 0.0);
    const double molarMass = real(f, name, 0.0);
    const double airDensity = real(f, name, 0.0);
    // For a table fluid, the density, bulk modulus and viscosity just read are dropped. A result
    // other than 1 from fptables_ stops the run.
    if (kind == 1) {
        // The table file gives density, bulk modulus and viscosity.
        if (fptables_(&index, &satPressure, &air, &t, &polytropic, tableFile.p, &airViscosity,
                      &vapourHigh, &vapourLow, &vapourViscosity, &molarMass, &airDensity) != 1)
            VkrExit(1);
        return;
    }
    // This call has no slope argument; transferable() keeps records with a non-zero slope out of
    // the file.
    fpconbmu_(&index, &density, &bulkModulus, &viscosity, &satPressure, &air, &t, &polytropic,
              &airViscosity, &vapourHigh, &vapourLow, &vapourViscosity, &molarMass, &airDensity);
}

void GetAndInstallAKestmarProp(FILE *f, const char *name)
{
    const int index = GetAsciiInteger(f, 0, HYD_MAX_INDEX, name);
    // The fuel number must lie between 0 and 20.
    const int fuel = GetAsciiInteger(f, 0, 20, name);
    const double vapourHigh = pressure(f, name);
    const double vapourLow = pressure(f, name);
    const double molarMass = real(f, name, 0.0);
    const double airViscosity = real(f, name, 0.0);
    const double vapourViscosity = real(f, name, 0.0);
    const double air = airContent(f, name);
    const double t = temperature(f, name);
    const double polytropic = real(f, name, 0.0);
    fpkqprop_(&fuel, &index, &vapourHigh, &vapourLow, &molarMass, &airViscosity, &vapourViscosity,
              &air, &t, &polytropic);
}

void GetAndInstallASimpleProp(FILE *f, const char *name)
{
    const int index = GetAsciiInteger(f, 0, HYD_MAX_INDEX, name);
    const double density = real(f, name, 0.0);
    const double bulkModulus = bulkModulusOf(f, name);
    const double viscosity = real(f, name, 0.0);
    const double satPressure = pressure(f, name);
    const double air = airContent(f, name);
    const double t = temperature(f, name);
    const double polytropic = real(f, name, 0.0);
    const double spare = real(f, name, 0.0);
    fpspind_(&index, &density, &bulkModulus, &viscosity, &satPressure, &air, &t, &polytropic, &spare);
}

char *GetFileNameFromText(FILE *f)
{
    vkr::LineReader lines;
    std::string_view line;
    // Returns NULL at end of file. A NUL byte would cut the name once it is passed as a C string.
    if (!lines.next(f, line) || line.find('\0') != std::string_view::npos) return nullptr;
    std::string text(line);
    // A CRLF line end is no part of the name.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    char *expanded = nullptr;
    // CheckEnvVar may return a heap string in expanded; hold frees it.
    CheckEnvVar(text.c_str(), &expanded);
    vkr::Malloced<char> hold(expanded);
    if (expanded) text = expanded;
    // When the name does not exist but "../" plus the name does, the parent path is used; when
    // neither exists, the name is kept as it is.
    if (::access(text.c_str(), F_OK) != 0) {
        const std::string up = "../" + text;
        if (::access(up.c_str(), F_OK) == 0) text = up;
    }
    // Returns a heap copy that the caller frees.
    return vkr::heapCopyOrStop(text, "GetFileNameFromText");
}

}  // extern "C"
