/*
 * Writes two per-run logs of a VKRSystem: the performance-analyzer file (an XML header, then "SC"
 * state-count lines and "DISC" discontinuity lines) and the error-count file. PerfAnalyzer_Init
 * opens the real log file but sends the header to an in-memory stream held in a PerfLogPending.
 * beginPerfLog copies that text into the file only if the file is still empty. If no record starts
 * the log, releasePerfLog drops it and removes a file the open created. SC lines and the
 * error-count file both update lastWrittenCount through writeChangedCounts, so a count written to
 * one is not repeated in the other.
 */
#include "runtime/vkr_perflog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_cnumbers.h"
#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_hold.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_system.h"

// The log of a run held from its initialisation and written in memory until
// its first record: one that stops before it leaves the last run's log.
struct PerfLogPending {
    // The held real file; text and size belong to the memory stream and become final once it is
    // closed.
    FILE *file = nullptr;
    char *text = nullptr;
    size_t size = 0;
    std::string made;  // the file the open made, which goes with such a run
};

namespace {

// A file another run writes stays as that run writes it.
constexpr const char *kLeftAlone = "this run leaves it as it is and writes none of it";

// This run writes none of an error-count file that another run writes.
void leaveErrorCount(VKRSystem *system, const char *name)
{
    vkr::tellHeld("error-count file", name, kLeftAlone);
    // With errorCountClosed set, WriteErrorCount returns at once, so this run adds nothing to the
    // file.
    system->errorCountClosed = 1;
}

// Unable to open the log: the system's reason on the next line, as for the
// results file.
void cannotOpen(const char *name, int error)
{
    // An error of 0 adds no reason line.
    vkrfprintf(stdout, "\nUnable to open the performance analyzer file '%s'\n%s%s", name ? name : "",
               error ? std::strerror(error) : "", error ? "\n" : "");
}

void closeAtEnd(int, int)
{
    PerfAnalyzer_CloseAtEnd();
}

void writeHeader(FILE *f)
{
    std::fputs("<vkrperf>\n"
               "   <header run_analysis=\"true\" doc_version=\"1\">\n"
               "      <events_desc separator=\";\">\n"
               "         <event_desc id=\"SC\">\n"
               "            <property index=\"1\" key=\"time\" type=\"double\"/>\n"
               "            <property index=\"2\" key=\"var_id_counts\" type=\"string\"/>\n"
               "         </event_desc>\n",
               f);
    // Each event kind is declared only when its logger is active, matching the records that can
    // follow.
    if (ALA_IsActive())
        std::fputs("         <event_desc id=\"LA\">\n"
                   "            <property index=\"1\" key=\"time\" type=\"double\"/>\n"
                   "            <property index=\"2\" key=\"instantaneous_freq\" type=\"double\"/>\n"
                   "            <property index=\"3\" key=\"maximum_freq\" type=\"double\"/>\n"
                   "            <property index=\"4\" key=\"instantaneous_damping\" type=\"double\"/>\n"
                   "         </event_desc>\n",
                   f);
    if (DISCLOG_IsActive())
        std::fputs("         <event_desc id=\"DISC\">\n"
                   "            <property index=\"1\" key=\"time\" type=\"double\"/>\n"
                   "            <property index=\"2\" key=\"submodelname_counts\" type=\"string\"/>\n"
                   "         </event_desc>\n",
                   f);
    std::fputs("      </events_desc>\n"
               "   </header>\n",
               f);
}

// Writes "i,count" for every unknown whose count moved since it was last
// written, and remembers the counts as written.
void writeChangedCounts(VKRSystem *system, FILE *f, const char *format)
{
    // Indexes are written from 1: unknown 4 whose count went from 2 to 3 gives "5,3".
    for (int i = 0; i < system->nUnknowns; ++i) {
        int c = system->stepControlCount[i];
        if (c != system->lastWrittenCount[i]) {
            std::fprintf(f, format, i + 1, c);
            system->lastWrittenCount[i] = c;
        }
    }
}

}  // namespace

extern "C" {

void PerfAnalyzer_Init(VKRSystem *system, double tstart, double tfinal)
{
    VkrInstallAtEndEx(system, closeAtEnd, 0);
    ALA_Init(tstart, tfinal);
    DISCLOG_Init(system->discLog, 0);
    const char *name = GetPerfAnalyzerFileName();
    bool held = false;
    // Checked before the open so that madeAt can tell whether the open created the file.
    const bool was = name && vkr::fileAt(name);
    FILE *file = name ? vkr::openHeld(name, "performance analyzer file", &held, false) : nullptr;
    // Another run holds the file: perfLog stays null, so every Save function returns without
    // writing.
    if (held)
        return vkr::tellHeld("performance analyzer file", name, kLeftAlone);
    // errno is read right after the failed open, before any other call can change it.
    if (!file) return cannotOpen(name, name ? errno : 0);
    auto *pending = new PerfLogPending;
    FILE *memory = open_memstream(&pending->text, &pending->size);
    // The real file is closed again so that a failed memory stream leaves nothing open.
    if (!memory) {
        std::fclose(file);
        delete pending;
        MemoryError("PerfAnalyzer_Init");
        return;
    }
    pending->file = file;
    pending->made = vkr::madeAt(name, was);
    system->perfLogPending = pending;
    system->perfLog = memory;
    // The header goes to memory, not yet to the file.
    writeHeader(system->perfLog);
}

void PerfAnalyzer_SaveStateCount(VKRSystem *system)
{
    FILE *f = system->perfLog;
    if (!f)
        return;
    {
        const vkr::CNumbers c;
        // Zero-padded, 25 wide, 14 digits in exponent form. The CNumbers guard is held only while
        // the time is printed.
        std::fprintf(f, "SC;%025.14e;", vkrtim_());
    }
    writeChangedCounts(system, f, "%d,%d ");
    std::fputs("\n", f);
    std::fflush(f);
}

void PerfAnalyzer_SaveDiscontinuities(VKRSystem *system)
{
    FILE *f = system->perfLog;
    DiscLog *log = system->discLog;
    // No DISC line is written when nothing was logged since the last clean.
    if (!DISCLOG_IsActive() || !f || !log || log->count == 0)
        return;
    {
        const vkr::CNumbers c;
        std::fprintf(f, "DISC;%025.14e;", vkrtim_());
    }
    for (int i = 0; i < log->count; ++i) {
        const DiscLogEntry *e = log->order[i];
        // Type 0 entries are printed under the alias vkrupdatesubname returns, or under their own
        // name and instance; type 2 entries are printed as input changes. Other types add nothing
        // to the line.
        if (e->type == 0) {
            char *alias = nullptr;
            int aliasInstance = 0;
            if (vkrupdatesubname(e->name, &alias, e->instance, &aliasInstance)) {
                std::fprintf(f, "%s-%d,%d ", alias, aliasInstance, e->count);
                std::free(alias);
            } else {
                std::fprintf(f, "%s-%d,%d ", e->name, e->instance, e->count);
            }
        } else if (e->type == 2) {
            std::fprintf(f, "%s,%d ", "DYNAMIC_INPUT_CHANGE", e->count);
        }
        std::fflush(f);
    }
    std::fputs("\n", f);
    // The log is cleaned after its line is written, so the next DISC line counts afresh.
    DISCLOG_Clean(log);
}

void PerfAnalyzer_Close(VKRSystem *system)
{
    if (!system->perfLog)
        return;
    // Both loggers are finalised whether or not the log was ever begun.
    DISCLOG_Finalize();
    ALA_Finalize();
    // A run that wrote no record leaves the last run's log.
    if (system->perfLogPending)
        return vkr::releasePerfLog(system);
    std::fputs("</vkrperf>\n", system->perfLog);
    vkr::closeWritten(system->perfLog, "performance analyzer file", GetPerfAnalyzerFileName());
    system->perfLog = nullptr;
}

void PerfAnalyzer_CloseAtEnd(void)
{
    if (VKRSystem *system = GetGlobalSystem())
        PerfAnalyzer_Close(system);
}

void WriteErrorCount(VKRSystem *system, int final)
{
    if (system->errorCountClosed)
        return;
    if (!system->errorCountFile) {
        // Replaced here: the first record must not remove what this wrote.
        system->errorCountStale = 0;
        const char *name = GetErrorFileName();
        bool held = false;
        system->errorCountFile = name ? vkr::openHeld(name, "error-count file", &held) : nullptr;
        // A held file leaves errorCountFile null, so the call returns below.
        if (held)
            leaveErrorCount(system, name);
        if (!system->errorCountFile)
            return;
        std::fputs("#2.0 11.0.0\n", system->errorCountFile);
    }
    FILE *f = system->errorCountFile;
    {
        const vkr::CNumbers c;
        // Fixed-point, 25 wide with 14 decimals, unlike the exponent form of the SC lines.
        std::fprintf(f, "%25.14f", vkrtim_());
    }
    writeChangedCounts(system, f, " %d,%d");
    std::fputs("\n", f);
    std::fflush(f);
    // A final record closes the file and marks it closed, so later calls write nothing.
    if (final) {
        vkr::closeWritten(f, "error-count file", GetErrorFileName());
        system->errorCountFile = nullptr;
        system->errorCountClosed = 1;
    }
}

}  // extern "C"

void vkr::beginPerfLog(VKRSystem *system)
{
    PerfLogPending *pending = system->perfLogPending;
    // No pending log: it was already begun, or Init never made one.
    if (!pending) return;
    system->perfLogPending = nullptr;
    // The memory stream is closed first, so text and size hold the whole header.
    std::fclose(system->perfLog);
    system->perfLog = nullptr;
    FILE *file = pending->file;
    // Text goes in only while the held file is still empty. Otherwise the open error is reported
    // and perfLog stays null.
    if (vkr::emptyHeld(file)) {
        std::fwrite(pending->text, 1, pending->size, file);
        std::fflush(file);
        system->perfLog = file;
    } else {
        const int error = errno;
        std::fclose(file);
        cannotOpen(GetPerfAnalyzerFileName(), error);
    }
    std::free(pending->text);
    delete pending;
}

void vkr::releasePerfLog(VKRSystem *system)
{
    if (system->perfLog) std::fclose(system->perfLog);
    system->perfLog = nullptr;
    PerfLogPending *pending = system->perfLogPending;
    if (!pending) return;
    system->perfLogPending = nullptr;
    // Nothing was written to the file: closed, it stays as it was, and one
    // the open made goes.
    vkr::removeMade(pending->made.c_str(), ::fileno(pending->file));
    std::fclose(pending->file);
    std::free(pending->text);
    delete pending;
}

void vkr::removeErrorCount(VKRSystem *system)
{
    const char *name = GetErrorFileName();
    // A true result from removeUnlessHeld marks the error-count file as left to another run.
    if (name && vkr::removeUnlessHeld(name))
        leaveErrorCount(system, name);
}
