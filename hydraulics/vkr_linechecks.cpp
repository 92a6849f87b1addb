// Advice on the choice of a hydraulic line submodel from the aspect ratio,
// the dissipation number and the wave travel time of the line.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_options.h"

namespace {

// Passing this as DnMax turns the high-dissipation check off.
const double kInf = std::numeric_limits<double>::infinity();
// An alternative that a row leaves blank; no row can print it.
const char *const kBlank = " ";

// The three families of submodels; the advice names submodels of the same one.
const char *const kNodeText[3] = {"HL0040", "HL0041", "HL0042"};
// Ten-node submodels, one per family, chosen by family index 0 to 2.
const char *const kTenNodes[3] = {"HL010", "HL011", "HL012"};
// Submodels suggested when friction dominates, one per family.
const char *const kFriction[3] = {"HL0001", "HL0002", "HL0003"};

// Dn is the dissipation number, Twave the wave travel time, nmax the largest node count advised,
// and N and Z the texts advising some nodes and no nodes.
struct Line {
    double Dn, Twave;
    int hidden;
    int nmax;
    std::string N, Z;
};

// Allows one node per 6 diameters, less one: aspect 60 gives trunc(10) - 1 = 9, and aspect 11
// gives trunc(1.83) - 1 = 0. A NaN or negative result gives 0, and the count is capped at 1e9.
int largestNodes(double aspect)
{
    double n = std::trunc(aspect / 6.0) - 1.0;
    if (!(n > 0.0)) return 0;
    return n > 1e9 ? 1000000000 : static_cast<int>(n);
}

// Figures of a line of length L and diameter D with the current fluid at
// 0 Pa, and the node advice texts of a family.
Line figures(double L, double D, double aspectForNodes, int family)
{
    const double p = 0.0;
    double B = bm2atp_(&p), rho = rhoatp_(&p);
    // The speed of sound is sqrt(B/rho); the 1e-30 keeps a zero density from dividing by zero. For
    // example, B = 1.5e9 and rho = 850 give about 1328 m/s.
    double c = std::sqrt(std::fabs(B) / (std::fabs(rho) + 1e-30));
    // Kinematic viscosity: the dynamic viscosity divided by the density.
    double nu = muatp_(&p) / rho;
    Line l;
    // Dn = 4 L nu / (c D^2). With L = 2 m, D = 0.01 m, nu = 4e-5 and c = 1328, this gives 3.2e-4 /
    // 1328 / 1e-4, about 0.0024.
    l.Dn = 4.0 * L * nu / c / D / D;
    l.Twave = L / c;
    // When a wave crosses the line in less than gettinc_, wave effects are treated as invisible in
    // the output.
    l.hidden = l.Twave < gettinc_() ? 1 : 0;
    l.nmax = largestNodes(aspectForNodes);
    // A family of -1 leaves N and Z empty.
    if (family >= 0) {
        // 0.001 is the same Dn threshold that the f.d.f advice uses.
        const char *fdf = l.Dn > 0.001 ? "nfdf > 0" : "nfdf = 0";
        char text[96];
        std::snprintf(text, sizeof text, "%s (with nodes = 0 and %s)", kNodeText[family], fdf);
        l.Z = text;
        std::snprintf(text, sizeof text, "%s (with nodes <= %d and %s)", kNodeText[family], l.nmax,
                      fdf);
        // When no node can be advised, N reads the same as Z.
        l.N = l.nmax == 0 ? l.Z : std::string(text);
    }
    return l;
}

void PrintAspectWarning(double a, const char *name)
{
    vkrfprintf(stderr, "Aspect ratio length/diameter, %g, ", a);
    vkrfprintf(stderr, "is too small for 1-dimensional assumption.\n");
    vkrfprintf(stderr, "Consider using a %s submodel.\n", name);
}

void PrintAlternatives(double a, const char *alt, const char *altShort)
{
    // Below aspect 6, the 1-D warning names the short alternative; otherwise the plain alternative
    // is named.
    if (a < 6.0)
        PrintAspectWarning(a, altShort);
    else
        vkrfprintf(stderr, "Consider using a %s submodel.\n", alt);
}

// Returns 1 when it printed advice. The low-Dn message is silenced for a hidden line, but the
// high-Dn one is not. A DnMin of -1 or a DnMax of infinity turns that test off, and the aspect
// warning comes only when no Dn advice was given.
int ApplyChecks(double a, double Dn, double DnMax, double DnMin, int hidden, const char *highAlt,
                const char *highAltShort, const char *lowAlt, const char *lowAltShort,
                const char *aspectAlt)
{
    int r = 0;
    if (Dn < DnMin) {
        if (!hidden) {
            vkrfprintf(stderr, "\n\nDissipation number, Dn = %g, indicates that viscous effects ",
                       Dn);
            vkrfprintf(stderr, "are too small for this submodel.\n");
            PrintAlternatives(a, lowAlt, lowAltShort);
            r = 1;
        }
    } else if (Dn > DnMax) {
        vkrfprintf(stderr, "\n Dissipation number, Dn = %g, indicates that viscous effects ", Dn);
        vkrfprintf(stderr, "are too high for this submodel.\n");
        PrintAlternatives(a, highAlt, highAltShort);
        r = 1;
    }
    if (r == 0 && a < 6.0) {
        vkrfprintf(stderr, "\n\n");
        PrintAspectWarning(a, aspectAlt);
        r = 1;
    }
    return r;
}

bool is(const char *code, const char *name) { return std::strcmp(code, name) == 0; }

bool isAny(const char *code, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (is(code, n)) return true;
    return false;
}

// Only raises the level, so the worst advice from any check remains.
void raise(int *level, int to)
{
    if (*level < to) *level = to;
}

// Family of a distributed-line code, -1 for another code.
int distributedFamily(const char *code)
{
    // The three codes on each line are different names for the same family.
    if (isAny(code, {"HL040", "HL0040", "HL07"})) return 0;
    if (isAny(code, {"HL041", "HL0041", "HL08"})) return 1;
    if (isAny(code, {"HL042", "HL0042", "HL09"})) return 2;
    return -1;
}

void adviseCellHigh(int family, double aspectCell)
{
    if (family < 0) return;
    vkrfprintf(stderr, "\n Aspect ratio of the cell, Lcell/D = %g, is high.\n", aspectCell);
    vkrfprintf(stderr, "\n Consider using a %s submodel (10 nodes).\n", kTenNodes[family]);
}

void adviseFriction(int family)
{
    if (family >= 0) vkrfprintf(stderr, "\n Consider using a %s submodel.\n", kFriction[family]);
}

void adviseFdf(const char *code, double Dn)
{
    vkrfprintf(stderr, "\n Dissipation number is significant, Dn = %g.\n", Dn);
    vkrfprintf(stderr, "\n Consider using f.d.f states for %s submodel.\n", code);
}

void adviseNoFdf(double Dn)
{
    vkrfprintf(stderr, "\n Dissipation number is low, Dn = %g.\n", Dn);
    vkrfprintf(stderr, "\n Probably you don't need states for f.d.f\n");
    vkrfprintf(stderr, "\n unless in presence of \"undamped\" pipe dynamics.");
}

}  // namespace

extern "C" {

void CheckHydLineSubmodel(const char *code, double L, double diameterMm, int *level)
{
    // The diameter arrives in mm; L and D are in the same unit from here on.
    double D = diameterMm / 1000.0;
    double lambda = L / D;
    // These four codes are exempt from the lower aspect-ratio limit.
    if (lambda < 6.0 && !isAny(code, {"HL000", "HL0000", "HL02I", "HLIR"})) {
        vkrfprintf(stderr, "\n\nAspect ratio length/diameter of pipe/hose\n");
        vkrfprintf(stderr, "is completely unsuitable for this submodel.\n");
        vkrfprintf(stderr, "Consider using HL0000 or HLIR.\n");
        raise(level, 1);
        return;
    }

    int family = -1;
    enum { None, Cell30, Cell20, Lumped, Ten, One } row = None;
    const char *c = code;
    if (is(c, "HL030") || is(c, "HL031") || is(c, "HL032")) {
        row = Cell30;
        // The family comes from the last digit: "HL031" has c[4] = '1', which gives family 1.
        family = c[4] - '0';
    } else if (is(c, "HL020") || is(c, "HL021") || is(c, "HL022")) {
        row = Cell20;
        family = c[4] - '0';
    } else if (is(c, "HL04") || is(c, "HL05") || is(c, "HL06")) {
        row = Lumped;
        // "HL05" has c[3] = '5', and '5' - '4' gives family 1.
        family = c[3] - '4';
    } else if (isAny(c, {"HL010", "HL010R"}) || is(c, "HL011") || is(c, "HL012")) {
        row = Ten;
        // "HL010R" also has c[4] = '0', which gives family 0.
        family = c[4] - '0';
    } else if (isAny(c, {"HL001", "HL0001", "HL0001R"})) {
        row = One;
        family = 0;
    } else if (isAny(c, {"HL002", "HL0002"})) {
        row = One;
        family = 1;
    } else if (isAny(c, {"HL003", "HL0003"})) {
        row = One;
        family = 2;
    }
    // An unknown code gets no advice and leaves the level as it was.
    if (row == None) return;

    Line l = figures(L, D, lambda, family);
    const char *N = l.N.c_str(), *Z = l.Z.c_str();
    int r = 0;
    switch (row) {
    case Cell30:
        // Checks the aspect ratio of each of 5 cells, lambda / 5.
        r = ApplyChecks(lambda / 5.0, l.Dn, 0.5, 0.001, l.hidden, kTenNodes[family],
                        kFriction[family], N, Z, Z);
        break;
    case Cell20:
        r = ApplyChecks(lambda / 5.0, l.Dn, 0.5, -1.0, l.hidden, kTenNodes[family],
                        kFriction[family], kBlank, kBlank, Z);
        // A second pass runs only when the first printed nothing; with DnMax 0.001, a Dn above
        // 0.001 then advises the node text N or Z.
        if (r == 0)
            r = ApplyChecks(lambda / 5.0, l.Dn, 0.001, -1.0, l.hidden, N, Z, kBlank, kBlank,
                            kBlank);
        break;
    case Lumped:
        r = ApplyChecks(lambda, l.Dn, 0.5, -1.0, l.hidden, kFriction[family], kBlank, kBlank,
                        kBlank, kBlank);
        break;
    case Ten:
        // With DnMax infinite, only low dissipation is checked: a Dn below 0.001 advises N or Z,
        // and otherwise a Dn below 0.5 advises N.
        r = ApplyChecks(lambda / 10.0, l.Dn, kInf, 0.001, l.hidden, kBlank, kBlank, N, Z,
                        kFriction[family]);
        if (r == 0)
            r = ApplyChecks(lambda / 10.0, l.Dn, kInf, 0.5, l.hidden, kBlank, kBlank, N, kBlank,
                            kBlank);
        break;
    case One:
        r = ApplyChecks(lambda, l.Dn, kInf, 0.5, l.hidden, kBlank, kBlank, Z, kBlank, kBlank);
        break;
    case None:
        break;
    }
    raise(level, r);
}

void CheckHydLineSubmodel2(const char *code, double L, double diameterMm, int segments,
                           int *level)
{
    int family = is(code, "HLG20") ? 0 : is(code, "HLG21") ? 1 : is(code, "HLG22") ? 2 : -1;
    if (family < 0) return;
    double D = diameterMm / 1000.0;
    // The aspect ratio of one segment; a segment count of 0 would divide by zero.
    double segment = L / D / segments;
    Line l = figures(L, D, segment, family);
    const char *N = l.N.c_str(), *Z = l.Z.c_str();
    int r = ApplyChecks(segment, l.Dn, 1.2, -1.0, l.hidden, kTenNodes[family], kFriction[family],
                        kBlank, kBlank, Z);
    // 1.2 and 0.0012 replace the 0.5 and 0.001 used by CheckHydLineSubmodel.
    if (r == 0) r = ApplyChecks(segment, l.Dn, 0.0012, -1.0, l.hidden, N, Z, kBlank, kBlank, kBlank);
    raise(level, r);
}

void CheckHydLineSubmodel_dyn2(const char *code, double L, double diameterMm, double nodes,
                               int fdf, int *level)
{
    double D = diameterMm / 1000.0;
    double lambda = L / D;
    // The aspect ratio of one cell, with nodes + 1 cells: L = 2, D = 0.01 and 4 nodes give 40.
    double cell = (L / (nodes + 1.0)) / D;
    int family = distributedFamily(code);
    Line l = figures(L, D, lambda, family);
    // Few nodes when the line allows no more than 9 nodes or the model has 5 or fewer.
    bool fewNodes = l.nmax <= 9 || nodes <= 5;

    // Written as !(>=) so that a NaN aspect ratio is also caught.
    if (!(lambda >= 6.0)) {
        vkrfprintf(stderr, "\n\n Aspect ratio of the line, L/D = %g, is too small!", lambda);
        static const char *const simple[3] = {
            "Consider using a simple DIRECT or HL0001 line.\n",
            "Consider using a simple HLIR line.\n", "Consider using a simple HL0000 line.\n"};
        if (family >= 0) vkrfprintf(stderr, "%s", simple[family]);
        raise(level, 1);
        return;
    }
    if (l.Dn > 0.5) {
        vkrfprintf(stderr, "\n Dissipation number is high, Dn = %g, ", l.Dn);
        vkrfprintf(stderr, "indicating that viscous effects are significant.\n");
        if (fdf != 0)
            vkrfprintf(stderr, "\n Probably f.d.f is not necessary since the dominant effect is "
                               "steady state friction.\n");
        // With long cells and few nodes, a lumped friction submodel is advised; with long cells
        // and more nodes, ten nodes; with short cells, friction.
        if (cell > 6.0 && fewNodes) {
            static const char *const lumped[3] = {"HL001", "HL0002", "HL0003"};
            if (family >= 0) vkrfprintf(stderr, "\n Consider using a %s submodel.\n", lumped[family]);
        } else if (cell > 6.0) {
            adviseCellHigh(family, cell);
        } else {
            vkrfprintf(stderr, "\n Aspect ratio of the cell, Lcell/D = %g, is low.\n", cell);
            adviseFriction(family);
        }
        raise(level, 1);
        return;
    }
    if (l.hidden) {
        vkrfprintf(stderr,
                   "\n Sound propagation time, Twave = %g, is less than print interval in %s.\n",
                   l.Twave, code);
        vkrfprintf(stderr, "\n Unless you modify the print interval, wave effects will not be "
                           "visible in the saved results.\n");
        vkrfprintf(stderr, "\n Thus the suggested substitute submodel below is friction "
                           "dominated.\n");
        // A hidden line still gets ten-node advice when its cells are long and its nodes are not
        // few.
        if (cell > 6.0 && !fewNodes)
            adviseCellHigh(family, cell);
        else
            adviseFriction(family);
        raise(level, 1);
        return;
    }
    // The f.d.f states are significant above Dn 0.001 when they are off, and needless at or below
    // it when they are on.
    bool significant = l.Dn > 0.001 && fdf == 0;
    bool needless = !(l.Dn > 0.001) && fdf != 0;
    // Long cells need no node advice, only the f.d.f advice.
    if (cell > 6.0) {
        if (significant) {
            adviseFdf(code, l.Dn);
            static const char *const faster[3] = {"HLG0020D", "HLG0021D", "HLG0022D"};
            if (family >= 0)
                vkrfprintf(stderr, "\n For faster computation, you may also try a %s submodel.\n",
                           faster[family]);
            raise(level, 1);
        } else if (needless) {
            adviseNoFdf(l.Dn);
            raise(level, 1);
        }
        return;
    }
    vkrfprintf(stderr, "\n Aspect ratio of the cell, Lcell/D = %g, is too small for 1D assumption.\n",
               cell);
    // Node advice applies only to a model that has nodes; the f.d.f advice below is then given as
    // well.
    if (nodes != 0.0) {
        if (l.nmax > 0)
            vkrfprintf(stderr, "\n Reduce the number of nodes to no more than %d.\n", l.nmax);
        else
            vkrfprintf(stderr, "\n Consider using 0 nodes in %s submodel.\n", code);
        raise(level, 1);
    }
    if (significant) {
        adviseFdf(code, l.Dn);
        raise(level, 1);
    } else if (needless) {
        adviseNoFdf(l.Dn);
        raise(level, 1);
    }
}

void CheckHydLineSubmodel_dyn(const char *code, double L, double diameterMm, double nodes,
                              int *level)
{
    // Checks as a model whose f.d.f states are off.
    CheckHydLineSubmodel_dyn2(code, L, diameterMm, nodes, 0, level);
}

}  // extern "C"
