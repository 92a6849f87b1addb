/* A plain C host as batch users write them: no C++ runtime of its own, model
 * libraries loaded with dlopen and driven through their exports only, several
 * at a time, closed and loaded again.
 *
 *   c_host run LIBDIR MODEL OUT          one run of MODEL, results into OUT
 *   c_host global LIBDIR MODEL MODEL     two models RTLD_GLOBAL in one process
 *   c_host unload LIBDIR                 dlclose unmaps; a rebuilt model reloads
 *   c_host inputs LIBDIR                 two models, each refusing to write its data
 *   c_host lapack LIBDIR                 the host's LAPACK and the models' apart
 *                                        (built WITH_LAPACK: linked with it)
 *   c_host own LIBDIR PLAIN_HOST         (built with -rdynamic and OWN_SYMBOLS)
 *   c_host blas LIBDIR PLAIN_HOST        (built with -rdynamic and OWN_BLAS)
 *   c_host helpers LIBDIR PLAIN_HOST     (built with -rdynamic and OWN_HELPERS)
 *
 * MODEL is testmodel or harvoldt. A case prints each check that fails and
 * exits 1. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "runtime/vkr_model.h"

extern char **environ;

static int failures = 0;

/* A LAPACK error hook that stops the process must not pass for success. */
static int finished = 0;
static void stoppedEarly(void)
{
    if (finished) return;
    fprintf(stderr, "the process was stopped before its end\n");
    _exit(3);
}

#define CHECK(cond, ...)                                               \
    do {                                                               \
        if (!(cond)) {                                                 \
            fprintf(stderr, "%s:%d: %s: ", __FILE__, __LINE__, #cond); \
            fprintf(stderr, __VA_ARGS__);                              \
            fputc('\n', stderr);                                       \
            failures++;                                                \
        }                                                              \
    } while (0)

/* A model this host knows how to run: its data set beside the library and a
 * run short enough for a test. */
typedef struct Model {
    const char *name;
    const char *base;
    int states;
    double finalTime;
    double tolerance;
} Model;

static const Model models[] = {
    {"testmodel", "testmodel_", 3, 1.0, 1e-6},
    {"harvoldt", "Harvoldt_", 140, 0.005, 1e-5},
};

static const Model *model(const char *name)
{
    for (size_t i = 0; i < sizeof models / sizeof models[0]; i++)
        if (strcmp(models[i].name, name) == 0) return &models[i];
    fprintf(stderr, "unknown model %s\n", name);
    exit(2);
}

static char *joined(const char *a, const char *b)
{
    char *s = malloc(strlen(a) + strlen(b) + 2);
    sprintf(s, "%s/%s", a, b);
    return s;
}

static char *libraryPath(const char *libdir, const char *name)
{
    char file[64];
    snprintf(file, sizeof file, "%s.so", name);
    return joined(libdir, file);
}

static void *load(const char *path, int mode)
{
    void *h = dlopen(path, RTLD_NOW | mode);
    if (!h) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        exit(1);
    }
    return h;
}

static void *need(void *h, const char *name)
{
    void *p = dlsym(h, name);
    if (!p) {
        fprintf(stderr, "no export %s\n", name);
        exit(1);
    }
    return p;
}
#define FN(h, name) ((__typeof__(&name))need(h, #name))

static int statesOf(void *h)
{
    int inputs, outputs, states = -1, reserved;
    FN(h, VKRGetSizes)(&inputs, &outputs, &states, &reserved);
    return states;
}

/* Messages of a run are kept out of the test's output. */
static void quietWrite(ChannelsRedirector *self, int channel, const char *text)
{
    (void)self, (void)channel, (void)text;
}
static ChannelsRedirector quiet = {quietWrite, NULL, NULL};

/* A variable-step run of m from its data set beside the library. */
static void runModel(void *h, const char *libdir, const Model *m, const char *out)
{
    char *base = joined(libdir, m->base);
    const double t = m->finalTime, interval = m->finalTime / 10;
    CHECK(FN(h, _setChannelsRedirector)(&quiet) == 1, "%s", m->name);
    FN(h, _constructFileNames)(base, NULL);
    FN(h, _changeResultFileName)(out);
    CHECK(FN(h, VKRSetFinalTime)(t) == 1, "%s", m->name);
    CHECK(FN(h, PLXRUNInitModel)(0.0, interval, interval, m->tolerance, 0, 2, 0, 0, 8, 0, 0.0, NULL, NULL) == 0,
          "%s", m->name);
    for (int k = 1; k <= 10; k++)
        CHECK(FN(h, PLXRUNdoAStep2)(k * interval, 0.0, NULL, NULL) == 0, "%s step %d", m->name, k);
    CHECK(FN(h, PLXRUNTerminate)() == 0, "%s", m->name);
    CHECK(FN(h, VKRSignalModelUnload)() == 0, "%s", m->name);
    free(base);
}

static int runProcess(char *const argv[])
{
    pid_t pid;
    int status;
    if (posix_spawn(&pid, argv[0], NULL, NULL, argv, environ) != 0) return -1;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* The same run in a process that loads nothing else. */
static void freshRun(const char *host, const char *libdir, const Model *m, const char *out)
{
    char *argv[] = {(char *)host, "run", (char *)libdir, (char *)m->name, (char *)out, NULL};
    CHECK(runProcess(argv) == 0, "fresh run of %s", m->name);
}

static int sameFiles(const char *a, const char *b)
{
    FILE *fa = fopen(a, "rb"), *fb = fopen(b, "rb");
    int same = fa && fb;
    while (same) {
        int ca = getc(fa), cb = getc(fb);
        if (ca != cb) same = 0;
        if (ca == EOF || cb == EOF) break;
    }
    if (fa) fclose(fa);
    if (fb) fclose(fb);
    return same;
}

static int mapped(const char *path)
{
    FILE *maps = fopen("/proc/self/maps", "r");
    char line[4096];
    int found = 0;
    while (maps && fgets(line, sizeof line, maps))
        if (strstr(line, path)) found = 1;
    if (maps) fclose(maps);
    return found;
}

static int copyFile(const char *from, const char *to)
{
    FILE *in = fopen(from, "rb");
    if (!in) return 0;
    unlink(to); /* a new file, as a rebuild leaves */
    FILE *out = fopen(to, "wb");
    char buffer[65536];
    size_t n;
    while (out && (n = fread(buffer, 1, sizeof buffer, in)) > 0) fwrite(buffer, 1, n, out);
    fclose(in);
    return out && fclose(out) == 0;
}

static char *tempDir(void)
{
    const char *tmp = getenv("TMPDIR");
    char *dir = joined(tmp && *tmp ? tmp : "/tmp", "vkrhostXXXXXX");
    if (!mkdtemp(dir)) {
        perror("mkdtemp");
        exit(1);
    }
    return dir;
}

static void removeDir(const char *dir)
{
    char *argv[] = {"/bin/rm", "-rf", (char *)dir, NULL};
    runProcess(argv);
}

/* Two different models loaded RTLD_GLOBAL: each keeps its own tables and
 * code, and runs as it does alone. */
static void twoGlobal(const char *host, const char *libdir, const Model *a, const Model *b)
{
    char *dir = tempDir();
    const Model *pair[2] = {a, b};
    void *h[2];
    for (int i = 0; i < 2; i++) {
        char *path = libraryPath(libdir, pair[i]->name);
        h[i] = load(path, RTLD_GLOBAL);
        free(path);
    }
    for (int i = 0; i < 2; i++) {
        const ModelDef *def = need(h[i], "GmodelDef");
        CHECK(statesOf(h[i]) == pair[i]->states, "%s: %d states", pair[i]->name, statesOf(h[i]));
        CHECK(def->nStates == pair[i]->states, "%s: its table gives %d states", pair[i]->name, def->nStates);
    }
    for (int i = 0; i < 2; i++) {
        char alone[64], together[64];
        snprintf(alone, sizeof alone, "%s-alone.results", pair[i]->name);
        snprintf(together, sizeof together, "%s-together.results", pair[i]->name);
        char *ref = joined(dir, alone), *out = joined(dir, together);
        freshRun(host, libdir, pair[i], ref);
        runModel(h[i], libdir, pair[i], out);
        CHECK(sameFiles(ref, out), "%s: results differ from a fresh process's", pair[i]->name);
        free(ref);
        free(out);
    }
    for (int i = 1; i >= 0; i--) dlclose(h[i]);
    removeDir(dir);
    free(dir);
}

static int heard = 0;
static void countWrite(ChannelsRedirector *self, int channel, const char *text)
{
    (void)self, (void)channel, (void)text;
    heard++;
}
static ChannelsRedirector counting = {countWrite, NULL, NULL};

/* dlclose leaves nothing of a model mapped, so the next load from the same
 * path, where a rebuilt model now is, loads the new one. The first model a
 * host loads comes first: it brings the C++ runtime into the process. */
static void unloadAndReload(const char *libdir)
{
    char *dir = tempDir();
    char *path = joined(dir, "model.so");
    char *testmodel = libraryPath(libdir, "testmodel"), *harvoldt = libraryPath(libdir, "harvoldt");
    CHECK(copyFile(testmodel, path), "copy");
    void *h = load(path, RTLD_LOCAL);
    CHECK(statesOf(h) == 3, "the test model has %d states", statesOf(h));
    CHECK(FN(h, _setChannelsRedirector)(&counting) == 1, "redirector");
    const int before = heard;
    FN(h, VKRInputs)();
    CHECK(heard == before + 1, "the redirector heard %d messages", heard - before);
    FN(h, VKRSignalModelUnload)();
    dlclose(h);
    CHECK(!mapped(path), "the first model is still mapped");

    CHECK(copyFile(harvoldt, path), "copy");
    h = load(path, RTLD_LOCAL);
    CHECK(statesOf(h) == 140, "the rebuilt model has %d states", statesOf(h));
    /* The first load's redirector is not installed in this one: the
     * message goes to standard error. */
    const int after = heard;
    FN(h, VKRInputs)();
    CHECK(heard == after, "the first load's redirector heard the second's messages");
    FN(h, VKRSignalModelUnload)();
    dlclose(h);
    CHECK(!mapped(path), "the rebuilt model is still mapped");

    removeDir(dir);
    free(dir);
    free(path);
    free(testmodel);
    free(harvoldt);

    /* The same for each model, from its own path. */
    const char *names[] = {"testmodel", "daemodel", "harvoldt"};
    for (int i = 0; i < 3; i++) {
        char *path = libraryPath(libdir, names[i]);
        void *h = load(path, RTLD_LOCAL);
        CHECK(statesOf(h) > 0, "%s", names[i]);
        dlclose(h);
        CHECK(!mapped(path), "%s is still mapped after dlclose", names[i]);
        CHECK(dlopen(path, RTLD_NOW | RTLD_NOLOAD) == NULL, "%s is still loaded", names[i]);
        free(path);
    }
}

#ifdef OWN_SYMBOLS
/* Functions of the host's own under names the library uses inside; -rdynamic
 * puts them in the host's dynamic symbol table. A model never calls them. */
static int ownCalls = 0;
void Initialize(VKRSystem *system, double *unknowns)
{
    (void)system, (void)unknowns;
    ownCalls++;
}
double GetVar(VKRSystem *system, int i)
{
    (void)system, (void)i;
    ownCalls++;
    return 0;
}
int BadNum(double x)
{
    (void)x;
    ownCalls++;
    return 1;
}

static void ownSymbols(const char *libdir, const char *plainHost)
{
    const Model *m = model("testmodel");
    char *dir = tempDir(), *ref = joined(dir, "alone.results"), *out = joined(dir, "here.results");
    char *path = libraryPath(libdir, m->name);
    char *argv[] = {(char *)plainHost, "run", (char *)libdir, (char *)m->name, ref, NULL};
    CHECK(runProcess(argv) == 0, "fresh run");
    const int modes[] = {RTLD_LOCAL, RTLD_GLOBAL};
    for (int i = 0; i < 2; i++) {
        void *h = load(path, modes[i]);
        runModel(h, libdir, m, out);
        dlclose(h);
        CHECK(ownCalls == 0, "the model called the host's functions %d times", ownCalls);
        CHECK(sameFiles(ref, out), "the results differ from a run in a host without those functions");
        unlink(out);
    }
    removeDir(dir);
    free(dir);
    free(ref);
    free(out);
    free(path);
}
#endif

#ifdef OWN_BLAS
/* The BLAS routines the library calls inside it, defined by the host as
 * counters that compute nothing; -rdynamic puts them first in the process's
 * scope. A model never calls them. */
static const char *const blasNames[] = {"dasum_", "daxpy_", "dcopy_", "ddot_",  "dgemm_", "dgemv_", "dger_",
                                        "dnrm2_", "drot_",  "dscal_", "dswap_", "dtrmm_", "dtrmv_", "idamax_"};
static long blasCalls[14];
#define BLAS_COUNTER(k, name) \
    double name(void);        \
    double name(void)         \
    {                         \
        blasCalls[k]++;       \
        return 0;             \
    }
BLAS_COUNTER(0, dasum_)
BLAS_COUNTER(1, daxpy_)
BLAS_COUNTER(2, dcopy_)
BLAS_COUNTER(3, ddot_)
BLAS_COUNTER(4, dgemm_)
BLAS_COUNTER(5, dgemv_)
BLAS_COUNTER(6, dger_)
BLAS_COUNTER(7, dnrm2_)
BLAS_COUNTER(8, drot_)
BLAS_COUNTER(9, dscal_)
BLAS_COUNTER(10, dswap_)
BLAS_COUNTER(11, dtrmm_)
BLAS_COUNTER(12, dtrmv_)
BLAS_COUNTER(13, idamax_)

static void ownBlas(const char *libdir, const char *plainHost)
{
    const char *names[] = {"testmodel", "harvoldt"};
    char *dir = tempDir();
    for (int i = 0; i < 2; i++) {
        const Model *m = model(names[i]);
        char *ref = joined(dir, "alone.results"), *out = joined(dir, "here.results");
        char *path = libraryPath(libdir, m->name);
        char *argv[] = {(char *)plainHost, "run", (char *)libdir, (char *)m->name, ref, NULL};
        CHECK(runProcess(argv) == 0, "fresh run of %s", m->name);
        const int modes[] = {RTLD_LOCAL, RTLD_GLOBAL};
        for (int k = 0; k < 2; k++) {
            void *h = load(path, modes[k]);
            runModel(h, libdir, m, out);
            dlclose(h);
            for (int b = 0; b < 14; b++)
                CHECK(blasCalls[b] == 0, "%s called the host's %s %ld times", m->name, blasNames[b], blasCalls[b]);
            CHECK(sameFiles(ref, out), "%s: the results differ from a run in a host without BLAS", m->name);
            memset(blasCalls, 0, sizeof blasCalls);
            unlink(out);
        }
        unlink(ref);
        free(ref);
        free(out);
        free(path);
    }
    removeDir(dir);
    free(dir);
}
#endif

#ifdef OWN_HELPERS
/* The compiler's helper for a power of a double, defined by the host as a
 * counter that computes nothing; -rdynamic puts it first in the process's
 * scope. LAPACK's dlanv2_ raises to powers in every eigenvalue search of a
 * linear analysis; a model never calls the host's helper. (An answer too
 * large changes the eigenvalue lines, and slows the search down.) */
static long helperCalls = 0;
double __powidf2(double x, int n);
double __powidf2(double x, int n)
{
    (void)x, (void)n;
    helperCalls++;
    return 0;
}

/* The "LA" lines of a performance log: the eigenvalue measures. */
static char *analysisLines(const char *path)
{
    FILE *f = fopen(path, "r");
    size_t size = 1, have = 0;
    char *lines = calloc(1, size), line[4096];
    while (f && fgets(line, sizeof line, f)) {
        if (strncmp(line, "LA;", 3) != 0) continue;
        size += strlen(line);
        lines = realloc(lines, size);
        strcpy(lines + have, line);
        have = size - 1;
    }
    if (f) fclose(f);
    return lines;
}

static int writeFile(const char *path, const char *text)
{
    FILE *f = fopen(path, "w");
    return f && fputs(text, f) >= 0 && fclose(f) == 0;
}

/* The shipped circuit with automatic linear analysis, in a folder of its
 * own: its eigenvalue lines are those of a host without the helper. */
static void ownHelpers(const char *libdir, const char *plainHost)
{
    const Model *m = model("harvoldt");
    const char *files[] = {"harvoldt.so",      "Harvoldt_.data",          "Harvoldt_.gp",       "Harvoldt_.lock",
                           "Harvoldt_cam.txt", "Harvoldt_efficiency.txt", "Harvoldt_spring.txt"};
    char *dir = tempDir();
    for (size_t i = 0; i < sizeof files / sizeof files[0]; i++) {
        char *from = joined(libdir, files[i]), *to = joined(dir, files[i]);
        CHECK(copyFile(from, to), "copy %s", files[i]);
        free(from);
        free(to);
    }
    char *sim = joined(dir, "Harvoldt_.sim"), *la = joined(dir, "Harvoldt_.la");
    CHECK(writeFile(sim, "0.0 0.005 0.0005 0.0005 1e-05 0.0001 2 0.001\n0 2 0 1 8 0 0 0 0 1\n"), "%s", sim);
    CHECK(writeFile(la, "0\n"), "%s", la);
    char *out = joined(dir, "run.results"), *perf = joined(dir, "Harvoldt_.vkrperf");
    char *argv[] = {(char *)plainHost, "run", dir, (char *)m->name, out, NULL};
    CHECK(runProcess(argv) == 0, "fresh run");
    char *expected = analysisLines(perf);
    CHECK(*expected, "the fresh run wrote no eigenvalue line");

    char *path = libraryPath(dir, m->name);
    void *h = load(path, RTLD_LOCAL);
    runModel(h, dir, m, out);
    dlclose(h);
    char *got = analysisLines(perf);
    CHECK(helperCalls == 0, "the model called the host's __powidf2 %ld times", helperCalls);
    CHECK(strcmp(got, expected) == 0, "the eigenvalue lines differ from a host's without the helper:\n%s", got);

    removeDir(dir);
    free(dir), free(sim), free(la), free(out), free(perf), free(path), free(expected), free(got);
}
#endif

typedef void Dgetrf(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
#ifdef WITH_LAPACK
Dgetrf dgetrf_;
#endif

/* The process's LAPACK: linked into the host, or opened by it once a model
 * is loaded. */
static Dgetrf *hostLapack(void)
{
#ifdef WITH_LAPACK
    return dgetrf_;
#else
    void *lapack = dlopen("liblapack.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lapack) {
        fprintf(stderr, "no LAPACK: %s\n", dlerror());
        exit(1);
    }
    return (Dgetrf *)need(lapack, "dgetrf_");
#endif
}

static char captured[4096];
static void captureWrite(ChannelsRedirector *self, int channel, const char *text)
{
    (void)self, (void)channel;
    strncat(captured, text, sizeof captured - strlen(captured) - 1);
}
static ChannelsRedirector capture = {captureWrite, NULL, NULL};

static int inChild = 0;
static void markWrite(ChannelsRedirector *self, int channel, const char *text)
{
    (void)self, (void)channel;
    if (inChild) printf("model heard: %s", text);
}
static ChannelsRedirector marking = {markWrite, NULL, NULL};

/* The host's LAPACK and a model's are apart. An illegal argument in the
 * host's own call (linked in, or from a LAPACK opened later) goes to LAPACK's own error hook (the reference one prints
 * and stops the process, so the call is made in a child); one in a model's
 * call goes to the model's hook, which reports through the model and
 * returns. */
static void lapackApart(const char *libdir)
{
    char *path = libraryPath(libdir, "testmodel"), *probe = libraryPath(libdir, "linalg_lapack_model");
    void *h = load(path, RTLD_LOCAL), *bad = load(probe, RTLD_LOCAL);

    CHECK(FN(h, _setChannelsRedirector)(&marking) == 1, "redirector");
    Dgetrf *dgetrf = hostLapack();
    fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) exit(1);
    pid_t child = fork();
    if (child == 0) {
        inChild = finished = 1;
        dup2(fds[1], 1);
        close(fds[0]);
        int m = -1, n = 2, lda = 2, info = 0, ipiv[2];
        double a[4] = {1, 2, 3, 4};
        dgetrf(&m, &n, a, &lda, ipiv, &info);
        printf("returned info %d\n", info);
        fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    char text[4096] = "";
    size_t have = 0;
    ssize_t n;
    while (have < sizeof text - 1 && (n = read(fds[0], text + have, sizeof text - 1 - have)) > 0) have += n;
    text[have] = 0;
    close(fds[0]);
    waitpid(child, NULL, 0);
    CHECK(strstr(text, "DGETRF") != NULL, "LAPACK's own hook said nothing: \"%s\"", text);
    CHECK(strstr(text, "model heard") == NULL, "the host's call reached a model: \"%s\"", text);

    CHECK(FN(bad, _setChannelsRedirector)(&capture) == 1, "redirector");
    captured[0] = 0;
    CHECK(((int (*)(void))need(bad, "linalg_test_bad_lapack_call"))() == -1, "the model's call");
    CHECK(strcmp(captured, "** On entry to DGETRF, parameter number  1 had an illegal value\n") == 0,
          "the model's hook reported \"%s\"", captured);

    FN(bad, VKRSignalModelUnload)();
    FN(h, VKRSignalModelUnload)();
    dlclose(bad);
    dlclose(h);
    free(path);
    free(probe);
}

/* Each of two models loaded side by side refuses a results file that is
 * its own data file, at the initialisation, and leaves it byte for byte;
 * the other model's run, held open meanwhile, goes on, and the next run of
 * the refused model in the process runs as in a fresh one. */
static void ownInputs(const char *libdir)
{
    char *dir = tempDir();
    /* The data sets copied: a run that wrote one must not spoil the build's. */
    char *copyAll = malloc(2 * strlen(libdir) + strlen(dir) + 64);
    sprintf(copyAll, "cp %s/testmodel_.* %s/Harvoldt_* %s", libdir, libdir, dir);
    char *sh[] = {"/bin/sh", "-c", copyAll, NULL};
    CHECK(runProcess(sh) == 0, "%s", copyAll);
    free(copyAll);
    const Model *pair[2] = {model("testmodel"), model("harvoldt")};
    void *h[2];
    char *data[2], *copy[2];
    for (int i = 0; i < 2; i++) {
        char *path = libraryPath(libdir, pair[i]->name), name[64];
        h[i] = load(path, RTLD_LOCAL);
        free(path);
        snprintf(name, sizeof name, "%s.data", pair[i]->base);
        data[i] = joined(dir, name);
        snprintf(name, sizeof name, "%s.data.before", pair[i]->base);
        copy[i] = joined(dir, name);
        CHECK(copyFile(data[i], copy[i]), "%s", data[i]);
    }
    /* The circuit initialised with results of its own, and held. */
    char *base = joined(dir, pair[1]->base), *out = joined(dir, "harvoldt.results");
    CHECK(FN(h[1], _setChannelsRedirector)(&quiet) == 1, "harvoldt");
    FN(h[1], _constructFileNames)(base, NULL);
    FN(h[1], _changeResultFileName)(out);
    CHECK(FN(h[1], PLXRUNInitModel)(0.0, 1e-3, 1e-3, 1e-5, 0, 2, 0, 0, 8, 0, 0.0, NULL, NULL) == 0, "harvoldt");
    for (int i = 0; i < 2; i++) {
        char *own = joined(dir, pair[i]->base);
        if (i == 0) {
            CHECK(FN(h[0], _setChannelsRedirector)(&quiet) == 1, "testmodel");
            FN(h[0], _constructFileNames)(own, NULL);
            FN(h[0], _changeResultFileName)(data[0]);
            CHECK(FN(h[0], PLXRUNInitModel)(0.0, 0.1, 0.1, 1e-6, 0, 2, 0, 0, 8, 0, 0.0, NULL, NULL) != 0,
                  "testmodel: its data file taken as its results file");
            FN(h[0], PLXRUNTerminate)();
            FN(h[0], VKRSignalModelUnload)();
        } else {
            CHECK(FN(h[1], PLXRUNdoAStep2)(1e-3, 0.0, NULL, NULL) == 0, "harvoldt: its step beside the refusal");
            FN(h[1], PLXRUNTerminate)();
            FN(h[1], VKRSignalModelUnload)();
            FN(h[1], _constructFileNames)(own, NULL);
            FN(h[1], _changeResultFileName)(data[1]);
            CHECK(FN(h[1], PLXRUNInitModel)(0.0, 1e-3, 1e-3, 1e-5, 0, 2, 0, 0, 8, 0, 0.0, NULL, NULL) != 0,
                  "harvoldt: its data file taken as its results file");
            FN(h[1], PLXRUNTerminate)();
            FN(h[1], VKRSignalModelUnload)();
        }
        CHECK(sameFiles(data[i], copy[i]), "%s: the data file was written", pair[i]->name);
        free(own);
    }
    /* The refused run leaves nothing to the next. */
    char *next = joined(dir, "testmodel.results"), *fresh = joined(dir, "testmodel-fresh.results");
    freshRun("/proc/self/exe", libdir, pair[0], fresh);
    runModel(h[0], libdir, pair[0], next);
    CHECK(sameFiles(fresh, next), "testmodel: a run after the refused one differs from a fresh process's");
    for (int i = 1; i >= 0; i--) {
        dlclose(h[i]);
        free(data[i]);
        free(copy[i]);
    }
    free(base);
    free(out);
    free(next);
    free(fresh);
    removeDir(dir);
    free(dir);
}

int main(int argc, char **argv)
{
    atexit(stoppedEarly);
    if (argc >= 5 && strcmp(argv[1], "run") == 0) {
        const Model *m = model(argv[3]);
        char *path = libraryPath(argv[2], m->name);
        void *h = load(path, RTLD_LOCAL);
        runModel(h, argv[2], m, argv[4]);
        dlclose(h);
        free(path);
    } else if (argc >= 5 && strcmp(argv[1], "global") == 0) {
        twoGlobal("/proc/self/exe", argv[2], model(argv[3]), model(argv[4]));
    } else if (argc >= 3 && strcmp(argv[1], "unload") == 0) {
        unloadAndReload(argv[2]);
    } else if (argc >= 3 && strcmp(argv[1], "lapack") == 0) {
        lapackApart(argv[2]);
    } else if (argc >= 3 && strcmp(argv[1], "inputs") == 0) {
        ownInputs(argv[2]);
#ifdef OWN_SYMBOLS
    } else if (argc >= 4 && strcmp(argv[1], "own") == 0) {
        ownSymbols(argv[2], argv[3]);
#endif
#ifdef OWN_BLAS
    } else if (argc >= 4 && strcmp(argv[1], "blas") == 0) {
        ownBlas(argv[2], argv[3]);
#endif
#ifdef OWN_HELPERS
    } else if (argc >= 4 && strcmp(argv[1], "helpers") == 0) {
        ownHelpers(argv[2], argv[3]);
#endif
    } else {
        fprintf(stderr, "usage: %s run|global|unload|inputs|lapack|own|blas|helpers LIBDIR ...\n", argv[0]);
        finished = 1;
        return 2;
    }
    finished = 1;
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
