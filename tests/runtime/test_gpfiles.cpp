// Global-parameter records, the file manager and both file formats.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/vkr_gplegacy.h"
#include "runtime/vkr_gprecords.h"
#include "runtime/vkr_gpxml.h"
#include "runtime/vkr_numtext.h"
#include "tests/model/child_process.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/number_forms.h"
#include "tests/runtime/text_layouts.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using TempDir = vkrtest::TempDir;
using vkrtest::MessageCapture;

// Owns a list and the parameters in it.
struct List {
    GPList *list = VKRGP_GPList_Create();
    ~List() {
        VKRGPPrivate_Algo_DestroyGPListItems(list);
        VKRGP_GPList_Destroy(&list);
    }
    int size() const { return list->count; }
    GP *operator[](int i) const { return list->items[i]; }
    void add(GP *gp) { ASSERT_EQ(VKRGP_GPList_Append(list, gp), 0); }
};

std::string str(const char *s) { return s ? s : "<none>"; }

struct Names {
    char **names = nullptr;
    int count = 0;
    ~Names() { VKRGP_StringList_Free(&names, count); }
    std::vector<std::string> all() const { return std::vector<std::string>(names, names + count); }
};

void expectSame(const GP *a, const GP *b, bool keepsEvalOrder) {
    SCOPED_TRACE(str(a->name));
    EXPECT_EQ(a->type, b->type);
    EXPECT_EQ(str(a->name), str(b->name));
    EXPECT_EQ(str(a->title), str(b->title));
    EXPECT_EQ(str(a->value), str(b->value));
    EXPECT_EQ(str(a->unit), str(b->unit));
    EXPECT_EQ(str(a->minValue), str(b->minValue));
    EXPECT_EQ(str(a->maxValue), str(b->maxValue));
    EXPECT_EQ(str(a->defaultValue), str(b->defaultValue));
    EXPECT_EQ(str(a->circuitScopeId), str(b->circuitScopeId));
    EXPECT_EQ(str(a->dataPath), str(b->dataPath));
    if (keepsEvalOrder) {
        EXPECT_EQ(a->evalOrder, b->evalOrder);
    }
    ASSERT_EQ(a->enumCount, b->enumCount);
    for (int i = 0; i < a->enumCount; ++i) EXPECT_EQ(str(a->enumStrings[i]), str(b->enumStrings[i]));
}

// A list with every field kind, UTF-8 text, characters XML must escape and a
// local parameter written before a model-level one.
void fillSample(List &l) {
    GP *n = VKRGP_GP_CreateInt("n", "Number of pistons", "6", "1", "12", "6", nullptr, nullptr);
    VKRGP_GP_SetEvalOrder(n, 1);
    const char *labels[] = {"off", "on"};
    ASSERT_EQ(VKRGP_GP_SetEnum(n, labels, 2), 1);
    l.add(n);
    GP *local = VKRGP_GP_CreateReal("d", "Bore diameter", "0.02", "m", "0", "1", "0.02", "12", "cyl1.d");
    VKRGP_GP_SetEvalOrder(local, 2);
    l.add(local);
    GP *len = VKRGP_GP_CreateReal("L", "Longueur \xC3\xA9tir\xC3\xA9\x65 <a> & \"b\" 'c'", "0.1*n", "m", "0", "1",
                                  "0.1", "0", "L");
    VKRGP_GP_SetEvalOrder(len, 3);
    l.add(len);
    GP *t = VKRGP_GP_CreateText("mat", "Mat\xC3\xA9riau", "acier_tremp\xC3\xA9", "steel", nullptr, nullptr);
    VKRGP_GP_SetEvalOrder(t, 4);
    l.add(t);
}

TEST(GPConversion, Utf8AndLatin1) {
    struct Case {
        const char *utf8;
        const char *latin1;
    } cases[] = {
        {"abc", "abc"},
        {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},
        {"\xC2\xA0\xC2\xBF", "\xA0\xBF"},
        {"\xC3\x80", "\xC0"},
    };
    for (const Case &c : cases) {
        char *out = nullptr;
        ASSERT_EQ(VKRGP_String_ConvertFromUTF8ToLatin1(&out, c.utf8), 0);
        EXPECT_STREQ(out, c.latin1);
        char *back = nullptr;
        ASSERT_EQ(VKRGP_String_ConvertFromLatin1ToUTF8(&back, out), 0);
        EXPECT_STREQ(back, c.utf8);
        VKRGP_String_Free(&out);
        VKRGP_String_Free(&back);
    }
    // One way only: characters outside Latin-1, stray bytes, C1 controls.
    struct OneWay {
        int toLatin1;
        const char *in;
        const char *out;
    } oneWay[] = {
        {1, "\xE2\x82\xAC", "?"},
        {1, "a\xC3z", "az"},
        {1, "\xA9x", "x"},
        {0, "a\x85z", "az"},
    };
    for (const OneWay &c : oneWay) {
        char *out = nullptr;
        int rc = c.toLatin1 ? VKRGP_String_ConvertFromUTF8ToLatin1(&out, c.in)
                            : VKRGP_String_ConvertFromLatin1ToUTF8(&out, c.in);
        ASSERT_EQ(rc, 0);
        EXPECT_STREQ(out, c.out);
        // The output must be empty on entry.
        EXPECT_EQ(VKRGP_String_ConvertFromUTF8ToLatin1(&out, c.in), -1);
        VKRGP_String_Free(&out);
    }
}

TEST(GPConversion, EscapeForXml) {
    char *out = nullptr;
    ASSERT_EQ(VKRGPPrivate_String_EscapeForXML("a<b & c>\"d\" 'e'", &out), 0);
    EXPECT_STREQ(out, "a&lt;b &amp; c&gt;&quot;d&quot; &apos;e&apos;");
    EXPECT_EQ(VKRGPPrivate_String_EscapeForXML("x", &out), -1);
    free(out);
}

TEST(GPRecord, AccessorRules) {
    GP *i = VKRGP_GP_CreateInt("i", "t", "1", "0", "2", "1", nullptr, nullptr);
    GP *t = VKRGP_GP_CreateText("s", "t", "v", "v", nullptr, nullptr);
    ASSERT_TRUE(i && t);
    EXPECT_EQ(VKRGP_GP_CreateReal("", "t", "1", "m", "0", "1", "1", nullptr, nullptr), nullptr);
    EXPECT_EQ(VKRGP_GP_CreateText(nullptr, "t", "v", "v", nullptr, nullptr), nullptr);

    char *out = nullptr;
    EXPECT_EQ(VKRGP_GP_GetUnit(i, &out), -1);
    EXPECT_EQ(VKRGP_GP_GetMinValue(t, &out), -1);
    EXPECT_EQ(VKRGP_GP_GetCircuitScopeId(i, &out), 1);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(VKRGP_GP_GetName(i, &out), 1);
    EXPECT_STREQ(out, "i");
    EXPECT_EQ(VKRGP_GP_GetName(t, &out), -1);  // output not empty: left alone
    EXPECT_STREQ(out, "i");
    VKRGP_String_Free(&out);

    EXPECT_EQ(VKRGP_GP_SetUnit(i, "m"), -1);
    EXPECT_EQ(VKRGP_GP_SetMinValue(t, "0"), -1);
    EXPECT_EQ(VKRGP_GP_SetMaxValue(i, nullptr), -1);
    EXPECT_EQ(VKRGP_GP_SetValue(t, nullptr), 1);
    EXPECT_EQ(t->value, nullptr);

    const char *labels[] = {"a", "b"};
    EXPECT_EQ(VKRGP_GP_SetEnum(t, labels, 2), -1);
    EXPECT_EQ(VKRGP_GP_SetEnum(i, nullptr, 2), -1);
    EXPECT_EQ(VKRGP_GP_IsEnum(i), 0);
    ASSERT_EQ(VKRGP_GP_SetEnum(i, labels, 2), 1);
    EXPECT_EQ(VKRGP_GP_IsEnum(i), 1);
    char **copy = nullptr;
    int n = 0;
    ASSERT_EQ(VKRGP_GP_GetEnum(i, &copy, &n), 1);
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(copy[1], "b");
    VKRGP_StringList_Free(&copy, n);
    EXPECT_EQ(VKRGP_GP_GetEnum(t, &copy, &n), -1);
    EXPECT_EQ(VKRGP_GP_IsEnum(nullptr), -1);

    VKRGP_GP_Destroy(&i);
    VKRGP_GP_Destroy(&t);
    EXPECT_EQ(i, nullptr);
}

TEST(GPRecord, LocalToSupercomponent) {
    struct Case {
        const char *scope;
        const char *path;
        int local;
    } cases[] = {
        {nullptr, nullptr, 0}, {"", "", 0},      {"0", nullptr, 0},  {"0", "p", 0},
        {"12", nullptr, 1},    {nullptr, "a.p", 1}, {"0", "a.p", 1},
    };
    for (const Case &c : cases) {
        GP *gp = VKRGP_GP_CreateReal("p", nullptr, "1", nullptr, nullptr, nullptr, nullptr, c.scope, c.path);
        EXPECT_EQ(VKRGP_GP_IsLocalToSC(gp), c.local) << str(c.scope) << " " << str(c.path);
        VKRGP_GP_Destroy(&gp);
    }
    EXPECT_EQ(VKRGP_GP_IsLocalToSC(nullptr), -1);
}

TEST(GPList, AppendRemoveGetAt) {
    List l;
    GP *a = VKRGP_GP_CreateText("a", nullptr, "1", nullptr, nullptr, nullptr);
    GP *b = VKRGP_GP_CreateText("b", nullptr, "2", nullptr, nullptr, nullptr);
    GP *a2 = VKRGP_GP_CreateText("a", nullptr, "3", nullptr, nullptr, nullptr);
    l.add(a);
    l.add(b);
    l.add(a2);
    EXPECT_EQ(VKRGP_GPList_Append(l.list, nullptr), -1);
    EXPECT_EQ(VKRGP_GPList_Remove(l.list, "a"), 0);  // both taken out, still ours
    EXPECT_EQ(VKRGP_GPList_Remove(l.list, "zz"), -1);
    int n = -1;
    EXPECT_EQ(VKRGP_GPList_GetSize(l.list, &n), 0);
    EXPECT_EQ(n, 1);
    GP *got = nullptr;
    EXPECT_EQ(VKRGP_GPList_GetAt(l.list, 0, &got), 0);
    EXPECT_EQ(got, b);
    EXPECT_EQ(VKRGP_GPList_GetAt(l.list, 1, &got), -1);
    VKRGP_GP_Destroy(&a);
    VKRGP_GP_Destroy(&a2);
}

TEST(GPXml, RoundTripFieldByField) {
    TempDir dir;
    List written;
    fillSample(written);
    ASSERT_EQ(VKRGP_IO_WriteGPsToXML("M", dir.path().c_str(), ".b1", written.list), 0);
    std::string text = dir.read("M_.vkrgp.b1");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE GP>\n<GLOBAL_PARAMS_LIST>\n", 0), 0u);
    EXPECT_NE(text.find("\t<PARAMETER EVAL_ORDER=\"1\">\n\t\t<TYPE>2</TYPE>\n\t\t<VARNAME>n</VARNAME>\n"),
              std::string::npos);
    EXPECT_NE(text.find("\t\t<ENUM_LIST>\n\t\t\t<ENUM>\n\t\t\t\t<ENUM_STRING>off</ENUM_STRING>\n\t\t\t</ENUM>\n"),
              std::string::npos);
    EXPECT_NE(text.find("&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;"), std::string::npos);
    EXPECT_EQ(text.find("<UNIT>", text.find("<VARNAME>mat")), std::string::npos);

    List read;
    ASSERT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), ".b1", read.list), 0);
    // Model-level parameters first, the local one after them.
    ASSERT_EQ(read.size(), 4);
    expectSame(written[0], read[0], true);
    expectSame(written[2], read[1], true);
    expectSame(written[3], read[2], true);
    expectSame(written[1], read[3], true);

    List model, local;
    ASSERT_EQ(VKRGP_IO_ReadModelGPs("M", dir.path().c_str(), ".b1", model.list), 0);
    ASSERT_EQ(VKRGP_IO_ReadSCGPs("M", dir.path().c_str(), ".b1", local.list), 0);
    EXPECT_EQ(model.size(), 3);
    ASSERT_EQ(local.size(), 1);
    EXPECT_STREQ(local[0]->name, "d");

    Names names;
    ASSERT_EQ(VKRGP_IO_ReadGPNames("M", dir.path().c_str(), ".b1", &names.names, &names.count), 0);
    // The names reader groups by the presence of DATA_PATH alone.
    EXPECT_EQ(names.all(), (std::vector<std::string>{"n", "mat", "d", "L"}));
}

TEST(GPXml, WriterOutput) {
    TempDir dir;
    List l;
    GP *n = VKRGP_GP_CreateInt("n", "Count", "2", "0", "5", "1", nullptr, nullptr);
    VKRGP_GP_SetEvalOrder(n, 1);
    const char *labels[] = {"off", "on"};
    ASSERT_EQ(VKRGP_GP_SetEnum(n, labels, 2), 1);
    l.add(n);
    l.add(VKRGP_GP_CreateReal("L", "a<b", "0.1", "m", nullptr, "", nullptr, "12", "sc.L"));
    l.add(VKRGP_GP_CreateText("t", nullptr, "", "x", nullptr, nullptr));
    ASSERT_EQ(VKRGP_IO_WriteGPsToXML("M", dir.path().c_str(), "", l.list), 0);
    EXPECT_EQ(dir.read("M_.vkrgp"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE GP>\n"
              "<GLOBAL_PARAMS_LIST>\n"
              "\t<PARAMETER EVAL_ORDER=\"1\">\n"
              "\t\t<TYPE>2</TYPE>\n"
              "\t\t<VARNAME>n</VARNAME>\n"
              "\t\t<TITLE>Count</TITLE>\n"
              "\t\t<VALUE>2</VALUE>\n"
              "\t\t<DEFAULT>1</DEFAULT>\n"
              "\t\t<MIN_VALUE>0</MIN_VALUE>\n"
              "\t\t<MAX_VALUE>5</MAX_VALUE>\n"
              "\t\t<ENUM_LIST>\n"
              "\t\t\t<ENUM>\n"
              "\t\t\t\t<ENUM_STRING>off</ENUM_STRING>\n"
              "\t\t\t</ENUM>\n"
              "\t\t\t<ENUM>\n"
              "\t\t\t\t<ENUM_STRING>on</ENUM_STRING>\n"
              "\t\t\t</ENUM>\n"
              "\t\t</ENUM_LIST>\n"
              "\t</PARAMETER>\n"
              "\t<PARAMETER EVAL_ORDER=\"-1\">\n"
              "\t\t<TYPE>1</TYPE>\n"
              "\t\t<VARNAME>L</VARNAME>\n"
              "\t\t<TITLE>a&lt;b</TITLE>\n"
              "\t\t<VALUE>0.1</VALUE>\n"
              "\t\t<UNIT>m</UNIT>\n"
              "\t\t<CIRCUIT_SCOPE_ID>12</CIRCUIT_SCOPE_ID>\n"
              "\t\t<DATA_PATH>sc.L</DATA_PATH>\n"
              "\t</PARAMETER>\n"
              "\t<PARAMETER EVAL_ORDER=\"-1\">\n"
              "\t\t<TYPE>3</TYPE>\n"
              "\t\t<VARNAME>t</VARNAME>\n"
              "\t\t<DEFAULT>x</DEFAULT>\n"
              "\t</PARAMETER>\n"
              "</GLOBAL_PARAMS_LIST>\n");
}

TEST(GPXml, ReaderDetails) {
    TempDir dir;
    std::string big(5000, 'x');
    dir.write("M_.vkrgp",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE GP>\n<GLOBAL_PARAMS_LIST>\n"
              "<PARAMETER EVAL_ORDER=\"abc\"><TYPE>4</TYPE><VARNAME>a</VARNAME><VALUE></VALUE>"
              "<UNKNOWN>zz</UNKNOWN></PARAMETER>\n"
              "<PARAMETER EVAL_ORDER=\"7\"><TYPE>1</TYPE><VARNAME>b</VARNAME><VALUE>" + big +
              "</VALUE><CIRCUIT_SCOPE_ID>0</CIRCUIT_SCOPE_ID><DATA_PATH>b</DATA_PATH></PARAMETER>\n"
              "</GLOBAL_PARAMS_LIST>\n");
    List l;
    ASSERT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list), 0);
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[0]->type, 0);
    EXPECT_EQ(l[0]->evalOrder, -1);
    EXPECT_EQ(l[0]->value, nullptr);
    EXPECT_EQ(l[1]->evalOrder, 7);
    EXPECT_EQ(str(l[1]->value), big);
    EXPECT_EQ(VKRGP_GP_IsLocalToSC(l[1]), 0);

    dir.write("E_.vkrgp", "<?xml version=\"1.0\"?>\n<OTHER/>\n");
    List empty;
    EXPECT_EQ(VKRGP_IO_ReadGPs("E", dir.path().c_str(), "", empty.list), 0);
    EXPECT_EQ(empty.size(), 0);
}

// Every form of the table as an evaluation order: read, or refusing the
// file by its line as a malformed file is refused (4294967297 would be read
// as 1, 3x as 3). Text there gives no order: -1, as no attribute does.
TEST(GPXml, EvaluationOrdersReadByTheOneRule) {
    TempDir dir;
    MessageCapture messages;
    const std::string path = dir.path() + "/M_.vkrgp";
    auto file = [](const std::string &order) {
        return "<?xml version=\"1.0\"?>\n<GLOBAL_PARAMS_LIST>\n<PARAMETER EVAL_ORDER=\"1\"><TYPE>1</TYPE><VARNAME>a</VARNAME>"
               "<VALUE>1</VALUE></PARAMETER>\n<PARAMETER EVAL_ORDER=\"" + order +
               "\"><TYPE>1</TYPE><VARNAME>b</VARNAME><VALUE>2</VALUE></PARAMETER>\n</GLOBAL_PARAMS_LIST>\n";
    };
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        SCOPED_TRACE(f.token);
        dir.write("M_.vkrgp", file(f.token));
        List l;
        messages.clear();
        // An XML file is UTF-8: the parser refuses a byte that is none
        // before the reader sees the number (its line goes to the process's
        // standard error).
        if (!vkr::num::isUtf8(f.token)) {
            EXPECT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list), -1);
            EXPECT_EQ(messages.err(), "");
            continue;
        }
        if (f.alone(f.asInt) == vkrtest::Reads::refused) {
            EXPECT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list), -1);
            EXPECT_EQ(messages.err(), "\nFile '" + path + "' holds '" + f.shown() + "' at line 4" + f.refusalEnd(true));
            EXPECT_EQ(l.size(), 0);
            continue;
        }
        ASSERT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list), 0);
        ASSERT_EQ(l.size(), 2);
        EXPECT_EQ(l[1]->evalOrder, f.asInt == vkrtest::Reads::value ? f.integer : -1);
        EXPECT_EQ(messages.err(), "");
    }
    dir.write("M_.vkrgp", "<GLOBAL_PARAMS_LIST>\n<PARAMETER EVAL_ORDER=\" 12 \"><TYPE>1</TYPE><VARNAME>a</VARNAME>"
                          "<VALUE>1</VALUE></PARAMETER>\n</GLOBAL_PARAMS_LIST>\n");
    List l;
    ASSERT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list), 0);
    EXPECT_EQ(l[0]->evalOrder, 12);
    // Given only the stream, the reader still names the file it reads.
    dir.write("M_.vkrgp", file("3x"));
    FILE *in = fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    GPList *model = nullptr, *local = nullptr;
    messages.clear();
    EXPECT_EQ(XML_C_Parser_GPList(&in, &model, &local), -1);
    fclose(in);
    EXPECT_EQ(messages.err(), "\nFile '" + std::filesystem::canonical(path).string() +
                                  "' holds '3x' at line 4, which is not an integer from -2147483648 to 2147483647.\n");
}

// The converters of the records read a text that holds one number and
// nothing else, by the one rule; anything else leaves the target as it was.
TEST(GPRecords, ConvertersReadOneWholeNumber) {
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        SCOPED_TRACE(f.token);
        const std::string text = " " + f.token + " ";
        double d = -1;
        int i = -1;
        unsigned long u = 1;
        EXPECT_EQ(VKRGPPrivate_String_ToDouble(text.c_str(), &d), f.asReal == vkrtest::Reads::value ? 1 : 0);
        EXPECT_EQ(d, f.asReal == vkrtest::Reads::value ? f.real : -1);
        EXPECT_EQ(VKRGPPrivate_String_ToInt(text.c_str(), &i), f.asInt == vkrtest::Reads::value ? 1 : 0);
        EXPECT_EQ(i, f.asInt == vkrtest::Reads::value ? f.integer : -1);
        // The unsigned long range holds 4294967297 and no negative number.
        const bool whole = (f.asInt == vkrtest::Reads::value && f.integer >= 0) || f.token == "4294967297";
        EXPECT_EQ(VKRGPPrivate_String_ToUnsignedLong(text.c_str(), &u), whole ? 1 : 0);
        if (!whole) {
            EXPECT_EQ(u, 1u);
        }
    }
    double d = -1;
    EXPECT_EQ(VKRGPPrivate_String_ToDouble("5 6", &d), 0);
    EXPECT_EQ(VKRGPPrivate_String_ToDouble(nullptr, &d), -1);
    EXPECT_EQ(d, -1);
}

// XML white space around the text of a parameter's type, name or value (a
// pretty-printer's indented lines, a tab) is no part of it, for both
// readers; inside a numeric value it is read as a blank. The fields a run
// does not read keep their text as it stands, and so does a text value
// inside.
TEST(GPXml, WhiteSpaceAroundATypeNameOrValueIsNoPartOfIt) {
    struct Case {
        const char *element, *text;
        int type;  // as read
        const char *name, *value, *title;
    } cases[] = {
        {"VALUE", "\n      2.0\n    ", 1, "p", "2.0", "T"},
        {"VALUE", "\t2.0", 1, "p", "2.0", "T"},
        {"VALUE", "2.0\r\n", 1, "p", "2.0", "T"},
        {"VALUE", "\n  2 *\n\tk \n", 1, "p", "2 *  k", "T"},
        {"VARNAME", "\n\t\tp\n\t", 1, "p", "1", "T"},
        {"TYPE", "\n  2\n", 2, "p", "1", "T"},
        {"TITLE", "\n  T\n", 1, "p", "1", "\n  T\n"},
    };
    TempDir dir;
    MessageCapture messages;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.element) + " '" + c.text + "'");
        std::string parameter = "<TYPE>1</TYPE><VARNAME>p</VARNAME><TITLE>T</TITLE><VALUE>1</VALUE>";
        const std::string open = std::string("<") + c.element + ">";
        const size_t from = parameter.find(open) + open.size();
        parameter.replace(from, parameter.find('<', from) - from, c.text);
        dir.write("M_.vkrgp", "<GLOBAL_PARAMS_LIST>\n<PARAMETER>" + parameter + "</PARAMETER>\n"
                              "<PARAMETER><TYPE>3</TYPE><VARNAME>t</VARNAME><VALUE>\n  acier\ttremp\xC3\xA9 \n"
                              "</VALUE></PARAMETER>\n</GLOBAL_PARAMS_LIST>\n");
        List l;
        ASSERT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list), 0);
        ASSERT_EQ(l.size(), 2);
        EXPECT_EQ(l[0]->type, c.type);
        EXPECT_EQ(str(l[0]->name), c.name);
        EXPECT_EQ(str(l[0]->value), c.value);
        EXPECT_EQ(str(l[0]->title), c.title);
        EXPECT_EQ(str(l[1]->value), "acier\ttremp\xC3\xA9");
        Names names;
        ASSERT_EQ(VKRGP_IO_ReadGPNames("M", dir.path().c_str(), "", &names.names, &names.count), 0);
        EXPECT_EQ(names.all(), (std::vector<std::string>{c.name, "t"}));
    }
    EXPECT_EQ(messages.err(), "");
}

// The scope and the data path decide whether a parameter is the model's or
// the circuit's: white space around them, as a pretty-printer leaves it,
// moves none.
TEST(GPXml, WhiteSpaceAroundAScopeOrDataPathIsNoPartOfIt) {
    struct Case {
        const char *element, *text;
        bool model;
        const char *read;
    } cases[] = {
        {"CIRCUIT_SCOPE_ID", "\n      0\n    ", true, "0"},
        {"CIRCUIT_SCOPE_ID", "\t0\r\n", true, "0"},
        {"CIRCUIT_SCOPE_ID", "\n  7\n", false, "7"},
        {"DATA_PATH", "\n      p\n    ", true, "p"},
        {"DATA_PATH", " cyl1.mat\t", false, "cyl1.mat"},
    };
    TempDir dir;
    MessageCapture messages;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.element) + " '" + c.text + "'");
        dir.write("M_.vkrgp", std::string("<GLOBAL_PARAMS_LIST>\n<PARAMETER><TYPE>1</TYPE><VARNAME>p</VARNAME>"
                                          "<VALUE>2</VALUE><") +
                                  c.element + ">" + c.text + "</" + c.element +
                                  "></PARAMETER>\n</GLOBAL_PARAMS_LIST>\n");
        List model, local;
        ASSERT_EQ(VKRGP_IO_ReadModelGPs("M", dir.path().c_str(), "", model.list), 0);
        ASSERT_EQ(VKRGP_IO_ReadSCGPs("M", dir.path().c_str(), "", local.list), 0);
        EXPECT_EQ(model.size(), c.model ? 1 : 0);
        EXPECT_EQ(local.size(), c.model ? 0 : 1);
        for (const List *in : {&model, &local})
            for (int i = 0; i < in->size(); ++i) {
                const GP *gp = (*in)[i];
                EXPECT_EQ(str(strcmp(c.element, "DATA_PATH") == 0 ? gp->dataPath : gp->circuitScopeId), c.read);
            }
    }
    EXPECT_EQ(messages.err(), "");
}

TEST(GPXml, MalformedFilesFailWithLine) {
    struct Case {
        std::string text;
        const char *message;
    } cases[] = {
        {"<GLOBAL_PARAMS_LIST>\n<PARAMETER>\n<VARNAME>a</VAR", "unclosed token at line 3\n"},
        {"<GLOBAL_PARAMS_LIST>\n<PARAMETER>\n</GLOBAL_PARAMS_LIST>\n", "mismatched tag at line 3\n"},
        {"", "no element found at line 1\n"},
        // The error lies past the first chunk of either reader.
        {"<GLOBAL_PARAMS_LIST>\n" + std::string(3000, ' ') + "\n\n<A></B>", "mismatched tag at line 4\n"},
    };
    TempDir dir;
    MessageCapture messages;
    for (const Case &c : cases) {
        dir.write("M_.vkrgp", c.text);
        List l;
        // The parse-error line goes to standard error itself, not through the print hook.
        messages.clear();
        testing::internal::CaptureStderr();
        EXPECT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(messages.err(), "");
        EXPECT_EQ(l.size(), 0);
        Names names;
        testing::internal::CaptureStderr();
        EXPECT_EQ(VKRGP_IO_ReadGPNames("M", dir.path().c_str(), "", &names.names, &names.count), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(messages.err(), "");
        EXPECT_EQ(names.count, 0);
    }
}

// The three forms of each section, and the writer's own line for a scope
// without a data path. Blanks separate the fields: a line of more or fewer
// fields than its form (a value written with a blank, a word too many or
// too few) is not read, told with its file and line, and its parameter's
// evaluation order still counts it.
TEST(GPLegacy, ReadsTheThreeForms) {
    TempDir dir;
    MessageCapture messages;
    dir.write("M_.gp",
              "# integer parameters\n"
              "n Number_of_pistons 6 1 12 6\n"
              "too few words\n"
              "k Kind 1 0 2 1 Param_Id=3 Data_Path=sc.k\r\n"
              "nsense 1 -1 1 1 Param_Id=1\n"
              "# real parameters\n"
              "L Length 0.1*k 0 1 0.1 m\n"
              "famp Step_amplitude 1 000 -1e6 1e6 2.0 N\n"
              "P Pressure 2 0 10 2 bar Data_Path=sc.P\n"
              "Q Flow 2 0 10 2 L/min Data_Path=sc.Q Param_Id=3\n"
              "famp 2.0 -1e6 1e6 2.0 N Param_Id=1\n"
              "R Rate Param_Id=2 2 0 10 2 N\n"
              "S Rate 2 0 10 2 N Param_Id=2 Param_Id=2\n"
              "\n"
              "# text parameters\n"
              "mat Material steel steel Data_Path=cyl1.mat\n"
              "mat2 Material steel steel Param_Id=7 Data_Path=cyl1.mat\n"
              "mat3 Material steel steel Param_Id=7\n"
              "mat4 Material steel steel cast\n"
              "tag Label Data_Path=a.tag step step\n");
    List l;
    ASSERT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list), 0);
    const std::string file = dir.file("M_.gp");
    // The Param_Id= and Data_Path= words are known wherever they stand and
    // never fill a field's place.
    const std::string real = " where a real parameter has 7 (name, title, value, minimum, maximum, default, "
                             "unit), then Param_Id= and Data_Path= if any. It is not read.\n";
    const std::string realKeys = " is no real parameter: its Param_Id= and Data_Path= words must follow its 7 "
                                 "fields (name, title, value, minimum, maximum, default, unit), in that order, once each. "
                                 "It is not read.\n";
    EXPECT_EQ(messages.err(),
              "\nLine 3 of file '" + file + "' is no integer parameter: it holds 3 fields where an integer parameter "
              "has 6 (name, title, value, minimum, maximum, default), then Param_Id= and Data_Path= if any. It is "
              "not read.\n"
              "\nLine 5 of file '" + file + "' is no integer parameter: it holds 5 fields besides Param_Id= where an "
              "integer parameter has 6 (name, title, value, minimum, maximum, default), then Param_Id= and "
              "Data_Path= if any. It is not read.\n"
              "\nLine 8 of file '" + file + "' is no real parameter: it holds 8 fields" + real +
              "\nLine 10 of file '" + file + "'" + realKeys +
              "\nLine 11 of file '" + file + "' is no real parameter: it holds 6 fields besides Param_Id=" + real +
              "\nLine 12 of file '" + file + "'" + realKeys +
              "\nLine 13 of file '" + file + "'" + realKeys +
              "\nLine 19 of file '" + file + "' is no text parameter: it holds 5 fields where a text parameter has 4 "
              "(name, title, value, default), then Param_Id= and Data_Path= if any. It is not read.\n"
              "\nLine 20 of file '" + file + "' is no text parameter: its Param_Id= and Data_Path= words must "
              "follow its 4 fields (name, title, value, default), in that order, once each. It is not read.\n");
    ASSERT_EQ(l.size(), 7);
    struct Expect {
        int type;
        const char *name, *title, *unit, *scope, *path;
        int order;
    } expected[] = {
        {2, "n", "Number of pistons", nullptr, nullptr, nullptr, 1},
        {2, "k", "Kind", nullptr, "3", "sc.k", 3},
        {1, "L", "Length", "m", nullptr, nullptr, 5},
        {1, "P", "Pressure", "bar", nullptr, "sc.P", 7},
        {3, "mat", "Material", nullptr, nullptr, "cyl1.mat", 13},
        {3, "mat2", "Material", nullptr, "7", "cyl1.mat", 14},
        {3, "mat3", "Material", nullptr, "7", nullptr, 15},
    };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(l[i]->type, expected[i].type);
        EXPECT_EQ(str(l[i]->name), expected[i].name);
        EXPECT_EQ(str(l[i]->title), expected[i].title);
        EXPECT_EQ(str(l[i]->unit), str(expected[i].unit));
        EXPECT_EQ(str(l[i]->circuitScopeId), str(expected[i].scope));
        EXPECT_EQ(str(l[i]->dataPath), str(expected[i].path));
        EXPECT_EQ(l[i]->evalOrder, expected[i].order);
    }
    EXPECT_STREQ(l[0]->minValue, "1");
    EXPECT_STREQ(l[0]->defaultValue, "6");
    EXPECT_EQ(l[4]->minValue, nullptr);

    Names names;
    ASSERT_EQ(VKRGP_IO_ReadModelGPNames("M", dir.path().c_str(), "", &names.names, &names.count), 0);
    EXPECT_EQ(names.all(), (std::vector<std::string>{"n", "too", "k", "nsense", "L", "famp", "P", "Q", "famp", "R",
                                                     "S", "", "mat", "mat2", "mat3", "mat4", "tag"}));
}

// The Param_Id= and Data_Path= words are known by their form at the end of
// the line only, read from there: a Data_Path= word last, a Param_Id= word
// before it. A field that begins as one (a title `Param_Id=Sprung`, a text
// value `Data_Path=/srv/x`) reads as any field; a line whose last field is
// left out before such a word is a field short, and told.
TEST(GPLegacy, AFieldThatBeginsWithAKeywordIsAField) {
    struct Case {
        const char *section, *line;
        const char *name, *title, *value, *last, *scope, *path;  // last: the unit or the default
        const char *told;  // the refusal's words after "is no ... parameter: ", or none when read
    } cases[] = {
        {"real", "famp Param_Id=Sprung 2.0 -1e6 1e6 2.0 N", "famp", "Param Id=Sprung", "2.0", "N", nullptr, nullptr,
         nullptr},
        {"real", "famp Data_Path=Sprung 2.0 -1e6 1e6 2.0 N Param_Id=4", "famp", "Data Path=Sprung", "2.0", "N", "4",
         nullptr, nullptr},
        {"text", "path Pfad Data_Path=/srv/x step", "path", "Pfad", "Data_Path=/srv/x", "step", nullptr, nullptr,
         nullptr},
        {"text", "mode Mode Param_Id=5 step", "mode", "Mode", "Param_Id=5", "step", nullptr, nullptr, nullptr},
        {"text", "mode Mode Param_Id=5 step Data_Path=sc.mode", "mode", "Mode", "Param_Id=5", "step", nullptr,
         "sc.mode", nullptr},
        {"integer", "Param_Id=n N 2 0 9 2", "Param_Id=n", "N", "2", "2", nullptr, nullptr, nullptr},
        {"integer", "n N 2 Data_Path=0 9 2 Data_Path=sc.n", "n", "N", "2", "2", nullptr, "sc.n", nullptr},
        // A last field of either form still reads where the word after it
        // cannot be the one it would be.
        {"real", "k K 2 0 9 1 Data_Path=u Param_Id=3", "k", "K", "2", "Data_Path=u", "3", nullptr, nullptr},
        {"real", "k K 2 0 9 1 Data_Path=u Data_Path=sc.k", "k", "K", "2", "Data_Path=u", nullptr, "sc.k", nullptr},
        {"integer", "n N 2 0 9 Param_Id=d Param_Id=4", "n", "N", "2", "Param_Id=d", "4", nullptr, nullptr},
        {"text", "t T v Param_Id=d Param_Id= Data_Path=sc.t", "t", "T", "v", "Param_Id=d", nullptr, "sc.t", nullptr},
        // Otherwise it is taken for its word, and the line is a field short.
        {"real", "famp 2.0 -1e6 1e6 2.0 N Param_Id=1 Data_Path=sc.famp", nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr, "it holds 6 fields besides Param_Id= and Data_Path= where a real parameter has 7"},
        {"real", "k K 2 0 9 1 Data_Path=u", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         "it holds 6 fields besides Data_Path= where a real parameter has 7"},
        {"text", "t T v Param_Id=d Data_Path=sc.t", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         "it holds 3 fields besides Param_Id= and Data_Path= where a text parameter has 4"},
    };
    TempDir dir;
    MessageCapture messages;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string sections = std::string("# integer parameters\n") +
                                     (c.section == std::string("integer") ? "" : std::string("# ") + c.section +
                                                                                      " parameters\n");
        dir.write("M_.gp", sections + c.line + "\n");
        messages.clear();
        List l;
        ASSERT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list), 0);
        if (c.told) {
            EXPECT_EQ(l.size(), 0);
            EXPECT_NE(messages.err().find(std::string(" parameter: ") + c.told + " ("), std::string::npos)
                << messages.err();
            continue;
        }
        EXPECT_EQ(messages.err(), "");
        ASSERT_EQ(l.size(), 1);
        EXPECT_EQ(str(l[0]->name), c.name);
        EXPECT_EQ(str(l[0]->title), c.title);
        EXPECT_EQ(str(l[0]->value), c.value);
        EXPECT_EQ(str(l[0]->type == 1 ? l[0]->unit : l[0]->defaultValue), c.last);
        EXPECT_EQ(str(l[0]->circuitScopeId), str(c.scope));
        EXPECT_EQ(str(l[0]->dataPath), str(c.path));
    }
}

// Both kinds of file in every layout of their bytes (line ends, a
// byte-order mark): the same parameters as from the file written with LF,
// without a word.
TEST(GPFiles, EveryLayoutReadAsWrittenWithLf) {
    const std::string legacy = "# integer parameters\nn Number_of_pistons 6 1 12 6\n# real parameters\n"
                               "L Length 0.1*n 0 1 0.1 m Data_Path=sc.L\n# text parameters\nmat Material steel steel\n";
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GLOBAL_PARAMS_LIST>\n"
                            "<PARAMETER EVAL_ORDER=\"1\">\n<TYPE>2</TYPE>\n<VARNAME>n</VARNAME>\n<VALUE>6</VALUE>\n"
                            "</PARAMETER>\n<PARAMETER EVAL_ORDER=\"2\"><TYPE>1</TYPE><VARNAME>L</VARNAME>"
                            "<VALUE>0.1*n</VALUE><UNIT>m</UNIT></PARAMETER>\n</GLOBAL_PARAMS_LIST>\n";
    for (const auto &file : {std::make_pair("M_.gp", legacy), std::make_pair("M_.vkrgp", xml)}) {
        TempDir dir;
        MessageCapture messages;
        dir.write(file.first, file.second);
        List lf;
        ASSERT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", lf.list), 0);
        ASSERT_GE(lf.size(), 2);
        for (const vkrtest::TextLayout &l : vkrtest::textLayouts(file.second)) {
            SCOPED_TRACE(std::string(file.first) + " in " + l.name);
            dir.write(file.first, l.text);
            List read;
            ASSERT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", read.list), 0);
            ASSERT_EQ(read.size(), lf.size());
            // XML counts its lines by its own rule, which takes CR CR LF
            // for two line ends.
            const bool xmlLines = file.first == std::string("M_.vkrgp") && l.name.find("CR CR") != std::string::npos;
            for (int i = 0; i < lf.size(); ++i) {
                expectSame(lf[i], read[i], true);
                if (!xmlLines) {
                    EXPECT_EQ(read[i]->line, lf[i]->line);
                }
            }
        }
        EXPECT_EQ(messages.err(), "");
    }
}

// Line ends of a legacy file that change within it are told with the line
// where they change; each line is read where its line end puts it.
TEST(GPLegacy, LineEndsThatChangeAreTold) {
    const std::string lf = "# integer parameters\nn Number_of_pistons 6 1 12 6\n# real parameters\n"
                           "L Length 0.1*n 0 1 0.1 m\n";
    TempDir dir;
    MessageCapture messages;
    dir.write("M_.gp", lf);
    List read;
    ASSERT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", read.list), 0);
    for (const vkrtest::MixedLayout &l : vkrtest::mixedLayouts(lf, 3, dir.file("M_.gp"))) {
        SCOPED_TRACE(l.name);
        messages.clear();
        dir.write("M_.gp", l.text);
        List mixed;
        ASSERT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", mixed.list), 0);
        ASSERT_EQ(mixed.size(), 2);
        for (int i = 0; i < 2; ++i) {
            expectSame(read[i], mixed[i], true);
            EXPECT_EQ(mixed[i]->line, read[i]->line);
        }
        EXPECT_EQ(messages.err(), l.told);
    }
}

// The conversion from Latin-1 drops the bytes 0x80 to 0x9F, which a Windows
// editor writes for its dashes and quotes (–2.0 saved as \x962.0 ran as
// 2.0, 2’000 as 2000): a line holding one in a word a run reads (name,
// value, Param_Id=, Data_Path=) is told with its file, line and field,
// naming the byte, and not read, as a line of the wrong field count is; its
// evaluation order still counts. In a field a run does not read (a UTF-8
// title) the byte is told and the line read as before. Latin-1 letters and
// its no-break space read as they did.
TEST(GPLegacy, ALineHoldingAByteTheConversionDropsIsNotRead) {
    TempDir dir;
    MessageCapture messages;
    dir.write("M_.gp", "# integer parameters\n"
                       "# real parameters\n"
                       "famp Step_amplitude \x96" "2.0 -1e6 1e6 2.0 N\n"
                       "mass \xD6l_Masse 1.5 0 1e6 1.5 kg\n"
                       "big Big 2\x92" "000 0 1e6 1 N\n"
                       "oil \xC3\x96l 1 0 9 1 bar\n"
                       "# text parameters\n"
                       "tag Label a\xA0" "b step\n"
                       "odd Odd \x81 x\n"
                       "fluid Fluid \xC3\x96l x\n");
    dir.write("M_.gp2", "# integer parameters\nn N 2 0 9 2 Param_Id=4\nk K \x97" "1 -9 9 1 Param_Id=4\n"
                        "j J 1 0 9 1 Param_Id=\x96" "4\n");
    List l;
    ASSERT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list), 0);
    auto told = [&](const char *file, int line, const std::string &byte, const std::string &where) {
        return "\nLine " + std::to_string(line) + " of file '" + dir.file(file) + "' holds " + byte + " in " + where +
               ", a byte that no Latin-1 text holds. It is not read.\n";
    };
    EXPECT_EQ(messages.err(),
              told("M_.gp", 3, "the byte 0x96 (an en dash in Windows-1252)", "field 3") +
                  told("M_.gp", 5, "the byte 0x92 (a right quotation mark in Windows-1252)", "field 3") +
                  "\nWarning: line 6 of file '" + dir.file("M_.gp") +
                  "' holds the byte 0x96 (part of U+00D6 in UTF-8) in field 2, a byte that no Latin-1 text holds: "
                  "it is dropped from that field, which a run does not read.\n" +
                  told("M_.gp", 9, "the byte 0x81 (not UTF-8, and no character in Windows-1252)", "field 3") +
                  told("M_.gp", 10, "the byte 0x96 (part of U+00D6 in UTF-8)", "field 3") +
                  told("M_.gp2", 3, "the byte 0x97 (an em dash in Windows-1252)", "field 3") +
                  told("M_.gp2", 4, "the byte 0x96 (an en dash in Windows-1252)", "its Param_Id= word"));
    ASSERT_EQ(l.size(), 4);
    EXPECT_STREQ(l[0]->name, "mass");
    EXPECT_STREQ(l[0]->title, "\xC3\x96l Masse");
    EXPECT_EQ(l[0]->evalOrder, 2);
    EXPECT_STREQ(l[1]->name, "oil");
    EXPECT_STREQ(l[1]->value, "1");
    EXPECT_EQ(l[1]->evalOrder, 4);
    EXPECT_STREQ(l[2]->name, "tag");
    EXPECT_STREQ(l[2]->value, "a\xC2\xA0" "b");
    EXPECT_EQ(l[2]->evalOrder, 5);
    EXPECT_STREQ(l[3]->name, "n");
}

TEST(GPLegacy, BadFirstLineReadsNothing) {
    TempDir dir;
    dir.write("M_.gp", "# real parameters\nL Length 1 0 1 1 m\n");
    List l;
    EXPECT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list), -1);
    EXPECT_EQ(l.size(), 0);
    dir.write("M_.gp", "");
    EXPECT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list), -1);
}

// A line holding a NUL byte refuses its file with the line's number; the
// parameters before it stay in the list as after any failed read, the file
// after it is not read, and the file is not taken for XML instead.
TEST(GPLegacy, ALineHoldingANulByteRefusesTheFile) {
    using namespace std::string_literals;
    TempDir dir;
    MessageCapture messages;
    dir.write("M_.gp", "# integer parameters\nn N 2 0 9 2\n# text parameters\ntag Label st\0p step\nu U a b\n"s);
    dir.write("M_.gp2", "# integer parameters\nk K 1 0 9 1\n");
    const std::string refusal = "\nFile '" + dir.file("M_.gp") + "' holds a NUL byte at line 4.\n";
    List l;
    EXPECT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list), -1);
    EXPECT_EQ(l.size(), 1);
    EXPECT_STREQ(l.size() ? l[0]->name : "", "n");
    EXPECT_EQ(messages.err(), refusal);

    messages.clear();
    Names names;
    EXPECT_EQ(VKRGP_IO_ReadGPNames("M", dir.path().c_str(), "", &names.names, &names.count), -1);
    EXPECT_EQ(names.count, 0);
    EXPECT_EQ(messages.err(), refusal);

    messages.clear();
    List fromFile;
    testing::internal::CaptureStderr();
    EXPECT_EQ(VKRGP_IO_ReadGPsFromFile(dir.file("M_.gp").c_str(), fromFile.list), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(messages.err(), refusal);
}

TEST(GPLegacy, LongWordsDoNotOverflow) {
    // Words far longer than the reader's initial field buffers.
    TempDir dir;
    std::string name(3000, 'n'), unit(3000, 'u'), path(6000, 'p'), title(3000, 't');
    dir.write("M_.gp", "# integer parameters\n# real parameters\n" + name + " " + title + " 1 0 2 1 " + unit +
                           " Param_Id=" + path + " Data_Path=" + path + "\n" + "# text parameters\n");
    List l;
    ASSERT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list), 0);
    ASSERT_EQ(l.size(), 1);
    EXPECT_EQ(str(l[0]->name), name);
    EXPECT_EQ(str(l[0]->title), title);
    EXPECT_EQ(str(l[0]->unit), unit);
    EXPECT_EQ(str(l[0]->circuitScopeId), path);
    EXPECT_EQ(str(l[0]->dataPath), path);
}

TEST(GPLegacy, RoundTripFieldByField) {
    TempDir dir;
    List written;
    fillSample(written);
    // The text form cannot keep blanks inside values; keep them out here.
    ASSERT_EQ(VKRGP_IO_WriteGPs("M", dir.path().c_str(), ".b1", written.list), 0);
    std::string gp = dir.read("M_.gp.b1");
    EXPECT_EQ(gp.rfind("# integer parameters\nn Number_of_pistons 6 1 12 6  \n# real parameters\n", 0), 0u);
    // Latin-1 on disk.
    EXPECT_NE(gp.find("Mat\xE9riau acier_tremp\xE9 steel  \n"), std::string::npos);
    EXPECT_EQ(dir.read("M_.gp2.b1"),
              "# integer parameters\n# real parameters\n"
              "d Bore_diameter 0.02 0 1 0.02 m Param_Id=12 Data_Path=cyl1.d\n# text parameters\n");

    List read;
    ASSERT_EQ(VKRGP_IO_ReadGPs("M", dir.path().c_str(), ".b1", read.list), 0);
    ASSERT_EQ(read.size(), 4);
    // Enumerations and the evaluation order are not part of this form; the
    // order comes back as the line number among the parameter lines.
    GP *n = written[0];
    VKRGP_GP_SetEnum(n, nullptr, 0);
    expectSame(written[0], read[0], false);
    expectSame(written[2], read[1], false);
    expectSame(written[3], read[2], false);
    expectSame(written[1], read[3], false);
    EXPECT_EQ(read[0]->evalOrder, 1);
    EXPECT_EQ(read[1]->evalOrder, 2);
    EXPECT_EQ(read[2]->evalOrder, 3);
    EXPECT_EQ(read[3]->evalOrder, 1);
}

TEST(GPLegacy, WriterWordRules) {
    TempDir dir;
    List l;
    l.add(VKRGP_GP_CreateReal("k", "Spring  rate", "2 * k0", nullptr, nullptr, "1e3", " 2 ", nullptr, nullptr));
    l.add(VKRGP_GP_CreateText("s", nullptr, "a\tb", "", nullptr, nullptr));
    ASSERT_EQ(VKRGPPrivate_IO_WriteGPsToLegacyFile(dir.file("x.gp").c_str(), l.list), 0);
    EXPECT_EQ(dir.read("x.gp"),
              "# integer parameters\n# real parameters\nk Spring__rate 2*k0 - 1e3 2 -  \n"
              "# text parameters\ns - ab -  \n");
    List back;
    ASSERT_EQ(VKRGPPrivate_IO_ReadGPsFromLegacyFile(dir.file("x.gp").c_str(), back.list), 0);
    ASSERT_EQ(back.size(), 2);
    EXPECT_STREQ(back[0]->title, "Spring  rate");
    EXPECT_STREQ(back[0]->value, "2*k0");

    // A parameter without a known type fails before the file is touched.
    dir.write("keep.gp", "# integer parameters\n");
    GP *bad = VKRGPPrivate_GP_Create();
    bad->name = strdup("bad");
    l.add(bad);
    EXPECT_EQ(VKRGPPrivate_IO_WriteGPsToLegacyFile(dir.file("keep.gp").c_str(), l.list), -1);
    EXPECT_EQ(dir.read("keep.gp"), "# integer parameters\n");
}

// Every parameter the writer writes reads back: one word a field, so no
// field slides and none is lost. A field comes back as written, except what
// the form cannot hold: a blank is an '_' outside the title (whose '_' reads
// as a blank), an expression loses its blanks, an absent field reads '-'.
// Writing what was read gives the same file.
TEST(GPLegacy, EveryParameterTheWriterWritesReadsBack) {
    struct Fields {
        const char *name, *title, *value, *unit, *minValue, *maxValue, *defaultValue, *scope, *path;
    };
    struct Row {
        int type;
        Fields written, back;
    } rows[] = {
        {1, {"k", "Spring rate", "2", "N m", "0", "9", "1", "sc 1", "a b.k"},
         {"k", "Spring rate", "2", "N_m", "0", "9", "1", "sc_1", "a_b.k"}},
        {1, {"p max", "Druck \xC3\xBC" "ber", "2 *\tk", "kg\nm", "-1e6", "1e6", " 2 ", nullptr, "sc.p max"},
         {"p_max", "Druck \xC3\xBC" "ber", "2*k", "kg_m", "-1e6", "1e6", "2", nullptr, "sc.p_max"}},
        {1, {"e", nullptr, "", "", nullptr, nullptr, nullptr, "", ""},
         {"e", "-", "-", "-", "-", "-", "-", nullptr, nullptr}},
        {1, {"u", "Unit of real parameters", "1", "text parameters", "0", "2", "1", "0", "u"},
         {"u", "Unit of real parameters", "1", "text_parameters", "0", "2", "1", "0", "u"}},
        {2, {"n", "K\xC3\xBChlk\xC3\xB6rper", "3", nullptr, "0", "9", "3", "12", "cyl1.n"},
         {"n", "K\xC3\xBChlk\xC3\xB6rper", "3", nullptr, "0", "9", "3", "12", "cyl1.n"}},
        {2, {"m", "  ", "4", nullptr, "", "", "", "7 b", nullptr},
         {"m", "  ", "4", nullptr, "-", "-", "-", "7_b", nullptr}},
        {3, {"mat", "Mat\xC3\xA9riau", "acier tremp\xC3\xA9", nullptr, nullptr, nullptr, "x y", nullptr, "my sc.mat"},
         {"mat", "Mat\xC3\xA9riau", "aciertremp\xC3\xA9", nullptr, nullptr, nullptr, "xy", nullptr, "my_sc.mat"}},
        {3, {"tag", "", "", nullptr, nullptr, nullptr, "\xC3\xA9t\xC3\xA9", "s 1", nullptr},
         {"tag", "-", "-", nullptr, nullptr, nullptr, "\xC3\xA9t\xC3\xA9", "s_1", nullptr}},
    };
    auto create = [](int type, const Fields &f) {
        return type == 1   ? VKRGP_GP_CreateReal(f.name, f.title, f.value, f.unit, f.minValue, f.maxValue,
                                                 f.defaultValue, f.scope, f.path)
               : type == 2 ? VKRGP_GP_CreateInt(f.name, f.title, f.value, f.minValue, f.maxValue, f.defaultValue,
                                                f.scope, f.path)
                           : VKRGP_GP_CreateText(f.name, f.title, f.value, f.defaultValue, f.scope, f.path);
    };
    TempDir dir;
    MessageCapture messages;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.written.name);
        List written, expected, read, again;
        written.add(create(row.type, row.written));
        expected.add(create(row.type, row.back));
        ASSERT_EQ(VKRGPPrivate_IO_WriteGPsToLegacyFile(dir.file("w.gp").c_str(), written.list), 0);
        ASSERT_EQ(VKRGPPrivate_IO_ReadGPsFromLegacyFile(dir.file("w.gp").c_str(), read.list), 0);
        ASSERT_EQ(read.size(), 1) << dir.read("w.gp");
        expectSame(expected[0], read[0], false);
        ASSERT_EQ(VKRGPPrivate_IO_WriteGPsToLegacyFile(dir.file("again.gp").c_str(), read.list), 0);
        EXPECT_EQ(dir.read("again.gp"), dir.read("w.gp"));
    }
    EXPECT_EQ(messages.err(), "");
}

// Words a reader could take for others and characters a reader refuses, in
// every field of every type, through each writer: the text form, and the
// XML file written from a list and converted from the text files. Each
// reads back as written, without a word told, but for what a form cannot
// hold: a title's '_' reads back as a blank in the text form, which writes a
// C1 control character (U+0085) as '?'; XML writes a character it does not
// allow (U+0007, U+FFFE) or a byte of no UTF-8 character as '?'.
TEST(GPWriters, EveryFieldOfEveryTypeReadsBack) {
    struct Value {
        const char *written, *text, *xml, *converted;
    } values[] = {
        {"Param_Id=legacy", "Param_Id=legacy", "Param_Id=legacy", "Param_Id=legacy"},
        {"Param_Id=", "Param_Id=", "Param_Id=", "Param_Id="},
        {"Data_Path=/srv/x", "Data_Path=/srv/x", "Data_Path=/srv/x", "Data_Path=/srv/x"},
        {"a\xC2\x85" "b", "a?b", "a\xC2\x85" "b", "a?b"},
        {"a\x07" "b", "a\x07" "b", "a?b", "a?b"},
        {"a\xEF\xBF\xBE" "b", "a?b", "a?b", "a?b"},  // U+FFFE
        {"a\xFF" "b", "a?b", "a?b", "a?b"},            // no UTF-8
    };
    struct Field {
        const char *name;
        char *GP::*member;
        std::vector<int> types;
    } fields[] = {
        {"name", &GP::name, {1, 2, 3}},          {"title", &GP::title, {1, 2, 3}},
        {"value", &GP::value, {1, 2, 3}},        {"unit", &GP::unit, {1}},
        {"minimum", &GP::minValue, {1, 2}},      {"maximum", &GP::maxValue, {1, 2}},
        {"default", &GP::defaultValue, {1, 2, 3}}, {"scope", &GP::circuitScopeId, {1, 2, 3}},
        {"path", &GP::dataPath, {1, 2, 3}},
    };
    // A parameter of the type with every field of its form filled, one of
    // them holding `text`.
    auto create = [](int type, char *GP::*member, const std::string &text) {
        GP *gp = type == 1   ? VKRGP_GP_CreateReal("p", "T", "1", "m", "0", "9", "1", nullptr, nullptr)
                 : type == 2 ? VKRGP_GP_CreateInt("p", "T", "1", "0", "9", "1", nullptr, nullptr)
                             : VKRGP_GP_CreateText("p", "T", "1", "1", nullptr, nullptr);
        free(gp->*member);
        gp->*member = strdup(text.c_str());
        return gp;
    };
    TempDir dir;
    MessageCapture messages;
    for (const Field &f : fields) {
        for (int type : f.types) {
            for (const Value &v : values) {
                SCOPED_TRACE(std::string(f.name) + " of type " + std::to_string(type) + ": " + v.written);
                List written;
                written.add(create(type, f.member, v.written));

                std::string text = v.text;
                if (f.member == &GP::title)
                    for (char &c : text)
                        if (c == '_') c = ' ';
                List fromText, expected, again;
                expected.add(create(type, f.member, text));
                ASSERT_EQ(VKRGPPrivate_IO_WriteGPsToLegacyFile(dir.file("w.gp").c_str(), written.list), 0);
                ASSERT_EQ(VKRGPPrivate_IO_ReadGPsFromLegacyFile(dir.file("w.gp").c_str(), fromText.list), 0);
                ASSERT_EQ(fromText.size(), 1) << dir.read("w.gp");
                expectSame(expected[0], fromText[0], false);
                ASSERT_EQ(VKRGPPrivate_IO_WriteGPsToLegacyFile(dir.file("again.gp").c_str(), fromText.list), 0);
                EXPECT_EQ(dir.read("again.gp"), dir.read("w.gp"));

                List fromXml, expectedXml;
                expectedXml.add(create(type, f.member, v.xml));
                ASSERT_EQ(VKRGP_IO_WriteGPsToXML("X", dir.path().c_str(), "", written.list), 0);
                ASSERT_EQ(VKRGP_IO_ReadGPs("X", dir.path().c_str(), "", fromXml.list), 0) << dir.read("X_.vkrgp");
                ASSERT_EQ(fromXml.size(), 1);
                expectSame(expectedXml[0], fromXml[0], false);

                std::string converted = v.converted;
                if (f.member == &GP::title)
                    for (char &c : converted)
                        if (c == '_') c = ' ';
                List fromConverted, expectedConverted;
                expectedConverted.add(create(type, f.member, converted));
                fs::remove(dir.file("L_.gp"));
                fs::remove(dir.file("L_.gp2"));
                ASSERT_EQ(VKRGP_IO_WriteGPs("L", dir.path().c_str(), "", written.list), 0);
                ASSERT_EQ(VKRGP_IO_ConvertLegacyFileToXML("L", dir.path().c_str(), "C", dir.path().c_str(), ""), 0);
                ASSERT_EQ(VKRGP_IO_ReadGPs("C", dir.path().c_str(), "", fromConverted.list), 0)
                    << dir.read("C_.vkrgp");
                ASSERT_EQ(fromConverted.size(), 1);
                expectSame(expectedConverted[0], fromConverted[0], false);
            }
        }
    }
    EXPECT_EQ(messages.err(), "");
}

TEST(GPManager, FindsTheRightFiles) {
    TempDir dir;
    const std::string legacy = "# integer parameters\n# real parameters\ng Gp 1 0 2 1 m\n";
    const std::string legacy2 = "# integer parameters\n# real parameters\nh Gp2 1 0 2 1 m Data_Path=sc.h\n";
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<GLOBAL_PARAMS_LIST><PARAMETER><TYPE>1</TYPE><VARNAME>x</VARNAME>"
        "</PARAMETER></GLOBAL_PARAMS_LIST>\n";
    auto names = [&](int (*read)(const char *, const char *, const char *, GPList *)) {
        List l;
        int rc = read("M", dir.path().c_str(), "", l.list);
        std::string out = std::to_string(rc);
        for (int i = 0; i < l.size(); ++i) out += " " + str(l[i]->name);
        return out;
    };
    EXPECT_EQ(names(VKRGP_IO_ReadGPs), "-1");
    dir.write("M_.gp2", legacy2);
    EXPECT_EQ(names(VKRGP_IO_ReadGPs), "0 h");
    EXPECT_EQ(names(VKRGP_IO_ReadModelGPs), "-1");
    dir.write("M.gp", legacy);
    EXPECT_EQ(names(VKRGP_IO_ReadModelGPs), "0 g");
    fs::rename(dir.file("M.gp"), dir.file("M_.gp"));
    EXPECT_EQ(names(VKRGP_IO_ReadGPs), "0 g h");
    EXPECT_EQ(names(VKRGP_IO_ReadSCGPs), "0 h");
    dir.write("M_.vkrgp", xml);
    EXPECT_EQ(names(VKRGP_IO_ReadGPs), "0 x");

    List fromFile;
    EXPECT_EQ(VKRGP_IO_ReadGPsFromFile(dir.file("M_.gp").c_str(), fromFile.list), 0);
    EXPECT_EQ(VKRGP_IO_ReadGPsFromFile(dir.file("M_.vkrgp").c_str(), fromFile.list), 0);
    EXPECT_EQ(VKRGP_IO_ReadGPsFromFile(dir.file("none").c_str(), fromFile.list), -1);
    ASSERT_EQ(fromFile.size(), 2);
    EXPECT_STREQ(fromFile[1]->name, "x");
}

// A file that is there but cannot be read fails every reading that looks
// for it: none reads another file in its place.
TEST(GPManager, AFileThatCannotBeReadIsNotPassedOver) {
    using Reader = int (*)(const char *, const char *, const char *, GPList *);
    using NameReader = int (*)(const char *, const char *, const char *, char ***, int *);
    struct Case {
        const char *unreadable;
        std::vector<const char *> readable;
        Reader read;
        NameReader readNames;
    } cases[] = {
        {"M_.gp", {"M_.gp2"}, VKRGP_IO_ReadGPs, nullptr},
        {"M_.gp2", {"M_.gp"}, VKRGP_IO_ReadGPs, nullptr},
        {"M_.gp", {"M.gp"}, VKRGP_IO_ReadModelGPs, nullptr},
        {"M_.gp", {"M_.gp2"}, nullptr, VKRGP_IO_ReadGPNames},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.unreadable) + (c.read ? " read" : " names read"));
        TempDir dir;
        for (const char *file : c.readable) dir.write(file, "# integer parameters\nn N 1 0 2 1\n");
        // A link to itself stands there even for root.
        fs::create_symlink(dir.file(c.unreadable), dir.file(c.unreadable));
        if (c.read) {
            List l;
            EXPECT_EQ(c.read("M", dir.path().c_str(), "", l.list), -1);
        } else {
            char **names = nullptr;
            int count = 0;
            EXPECT_EQ(c.readNames("M", dir.path().c_str(), "", &names, &count), -1);
            VKRGP_StringList_Free(&names, count);
        }
    }
    TempDir dir;
    dir.write("M_.gp", "# integer parameters\nn N 1 0 2 1\n");
    fs::create_symlink(dir.file("M_.gp2"), dir.file("M_.gp2"));
    EXPECT_EQ(VKRGP_IO_ConvertLegacyFileToXML("M", dir.path().c_str(), "N", dir.path().c_str(), ""), -1);
    EXPECT_FALSE(fs::exists(dir.file("N_.vkrgp")));
}

// An XML file that cannot be read gives way to the text files in every
// reader, as one that is not there does, and is told with the reason.
TEST(GPManager, AnXmlFileThatCannotBeReadGivesWayToTheTextFiles) {
    using Reader = int (*)(const char *, const char *, const char *, GPList *);
    using NameReader = int (*)(const char *, const char *, const char *, char ***, int *);
    struct Case {
        std::vector<const char *> readable;
        Reader read;
        NameReader readNames;
        std::vector<std::string> names;
    } cases[] = {
        {{"M_.gp", "M_.gp2"}, VKRGP_IO_ReadGPs, nullptr, {"gp", "gp2"}},
        {{"M_.gp"}, VKRGP_IO_ReadModelGPs, nullptr, {"gp"}},
        {{"M_.gp2"}, VKRGP_IO_ReadSCGPs, nullptr, {"gp2"}},
        {{"M_.gp", "M_.gp2"}, nullptr, VKRGP_IO_ReadGPNames, {"gp", "gp2"}},
        {{"M_.gp"}, nullptr, VKRGP_IO_ReadModelGPNames, {"gp"}},
        {{"M_.gp2"}, nullptr, VKRGP_IO_ReadSCGPNames, {"gp2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.readable[0]) + (c.read ? " read" : " names read"));
        TempDir dir;
        MessageCapture messages;
        // Each file's parameter is named by its suffix, so the names tell
        // which file was read.
        for (const char *file : c.readable)
            dir.write(file, std::string("# integer parameters\n") + (file + 3) + " N 1 0 2 1\n");
        fs::create_symlink(dir.file("M_.vkrgp"), dir.file("M_.vkrgp"));
        if (c.read) {
            List l;
            EXPECT_EQ(c.read("M", dir.path().c_str(), "", l.list), 0);
            std::vector<std::string> read;
            for (int i = 0; i < l.size(); ++i) read.push_back(str(l[i]->name));
            EXPECT_EQ(read, c.names);
        } else {
            Names names;
            EXPECT_EQ(c.readNames("M", dir.path().c_str(), "", &names.names, &names.count), 0);
            EXPECT_EQ(names.all(), c.names);
        }
        EXPECT_EQ(messages.err(), "\nWarning: the global-parameter file '" + dir.file("M_.vkrgp") +
                                      "' cannot be read (Too many levels of symbolic links): it is passed over for "
                                      "the text files.\n");
    }
}

// A global-parameter file given as a FIFO is opened once, by its reading,
// in every reader that finds it: asking whether it is there takes nothing
// from its writer. One that is not in the text form is not opened again to
// be read as XML, which would wait for a writer that has gone: it is
// refused, named.
TEST(GPManager, AFifoIsOpenedOnceByItsReading) {
    const std::string legacy = "# integer parameters\n# real parameters\ng Gp 1 0 2 1 m\n";
    const std::string legacy2 = "# integer parameters\n# real parameters\nh Gp2 1 0 2 1 m Data_Path=sc.h\n";
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<GLOBAL_PARAMS_LIST><PARAMETER><TYPE>1</TYPE><VARNAME>x</VARNAME>"
        "</PARAMETER></GLOBAL_PARAMS_LIST>\n";
    enum class Read { All, Model, Names, FromFile };
    struct Case {
        const char *fifo;
        std::string text;
        Read read;
        std::string got;  // the result, then each name read
    } cases[] = {
        {"M_.gp", legacy, Read::All, "0 g"},
        {"M_.gp2", legacy2, Read::All, "0 f h"},
        {"M_.vkrgp", xml, Read::All, "0 x"},
        {"M_.gp", legacy, Read::Model, "0 g"},
        {"M_.gp", legacy, Read::Names, "0 g"},
        {"M_.gp", legacy, Read::FromFile, "0 g"},
        {"M_.vkrgp", xml, Read::FromFile, "-1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fifo) + " " + std::to_string(int(c.read)));
        TempDir dir;
        if (std::string(c.fifo) == "M_.gp2") dir.write("M_.gp", "# integer parameters\nf N 1 0 2 1\n");
        const std::string fifo = dir.file(c.fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const auto outcome = vkrtest::runInChild(10, [&] {
            ::signal(SIGPIPE, SIG_IGN);
            std::thread writer([&] {
                const int fd = ::open(fifo.c_str(), O_WRONLY);
                if (fd < 0) return;
                if (::write(fd, c.text.data(), c.text.size()) != ssize_t(c.text.size())) std::printf("short write ");
                ::close(fd);
            });
            List l;
            char **names = nullptr;
            int count = 0, rc = -9;
            switch (c.read) {
            case Read::All: rc = VKRGP_IO_ReadGPs("M", dir.path().c_str(), "", l.list); break;
            case Read::Model: rc = VKRGP_IO_ReadModelGPs("M", dir.path().c_str(), "", l.list); break;
            case Read::Names: rc = VKRGP_IO_ReadGPNames("M", dir.path().c_str(), "", &names, &count); break;
            case Read::FromFile: rc = VKRGP_IO_ReadGPsFromFile(fifo.c_str(), l.list); break;
            }
            std::printf("%d", rc);
            for (int i = 0; i < l.size(); ++i) std::printf(" %s", l[i]->name);
            for (int i = 0; i < count; ++i) std::printf(" %s", names[i]);
            VKRGP_StringList_Free(&names, count);
            // A writer the reading never met is let go.
            const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            writer.join();
            ::close(release);
            return 0;
        });
        EXPECT_TRUE(outcome.exitedWith(0)) << outcome.describe();
        const std::string refused = c.got == "-1" ? "\nThe global-parameter file '" + fifo +
                                                        "' holds no parameters in the text form, and is no regular "
                                                        "file: it cannot be read a second time, as XML.\n"
                                                  : "";
        EXPECT_EQ(outcome.output, refused + c.got);
    }
}

TEST(GPManager, WriteChoosesFormatAndConverts) {
    TempDir dir;
    List l;
    fillSample(l);
    ASSERT_EQ(VKRGP_IO_WriteGPs("M", dir.path().c_str(), "", l.list), 0);
    EXPECT_TRUE(fs::exists(dir.file("M_.gp")));
    EXPECT_FALSE(fs::exists(dir.file("M_.vkrgp")));

    ASSERT_EQ(VKRGP_IO_ConvertLegacyFileToXML("M", dir.path().c_str(), "N", dir.path().c_str(), ""), 0);
    List converted;
    ASSERT_EQ(VKRGP_IO_ReadGPs("N", dir.path().c_str(), "", converted.list), 0);
    EXPECT_EQ(converted.size(), 4);
    EXPECT_EQ(VKRGP_IO_ConvertLegacyFileToXML("Z", dir.path().c_str(), "Y", dir.path().c_str(), ""), -1);

    dir.write("W_.vkrgp.1", "");
    ASSERT_EQ(VKRGP_IO_WriteGPs("W", dir.path().c_str(), ".b", l.list), 0);
    EXPECT_TRUE(fs::exists(dir.file("W_.vkrgp.b")));
    EXPECT_FALSE(fs::exists(dir.file("W_.gp.b")));
}

}  // namespace
