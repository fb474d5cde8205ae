// The bank as the teacher has it: which records a run takes (--select,
// deleted records), fields by name (--fields), the table described (--info),
// and the messages for a table that holds no questions or selects none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e_fixture.h"
#include "tests/e2e_support.h"
#include "tests/test_support.h"

namespace {

using e2e::Question;
using e2e::RunResult;

class Bank : public e2e::InDirectory {};

const std::vector<Question> kMarked = {
    {"Two and two?", "three", "four", "", "", "", "1", "b"},
    {"Largest planet?", "Mars", "Jupiter", "", "", "", "0", "b"},
    {"An old question that was withdrawn from the bank.", "yes", "no", "", "", "", "1", "a",
     '*'},
    {"Primary colour?", "red", "grey", "", "", "", "Y", "a"},
};

TEST_F(Bank, SelectTakesTheMarksItNamesAndDeletedRecordsStayOut) {
    put("bank.dbf", e2e::question_table(kMarked));
    struct Case {
        std::vector<std::string> options;
        std::string gift_names;  // the records written, in order
        std::string console_tail;
    };
    const std::vector<Case> cases = {
        // GDAL's numeric booleans: 1 selects, as Y does.
        {{"--select=Y,T,1"}, "::Record 1::::Record 4::",
         "\n2 items written, 0 left out.\n1 record marked deleted was left out (--include-deleted "
         "takes it).\n"},
        {{"--select=1", "--include-deleted"}, "::Record 1::::Record 3::",
         "\n2 items written, 0 left out.\n"},
        {{"--select=ALL"}, "::Record 1::::Record 2::::Record 4::",
         "\n3 items written, 0 left out.\n1 record marked deleted was left out (--include-deleted "
         "takes it).\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.begin(), "--format=gift");
        args.push_back("bank.dbf");
        args.push_back("out.gift");
        const RunResult r = run(args);
        SCOPED_TRACE(args[1]);
        EXPECT_EQ(r.status, 0);
        std::string names;
        const std::string gift = file("out.gift");
        for (std::size_t at = gift.find("::Record"); at != std::string::npos;
             at = gift.find("::Record", at + 1)) {
            const std::size_t end = gift.find("::", at + 2);
            names += gift.substr(at, end + 2 - at);
        }
        EXPECT_EQ(names, c.gift_names);
        EXPECT_EQ(gift.find("withdrawn") == std::string::npos,
                  c.gift_names.find("Record 3") == std::string::npos);
        const std::string tail = "written, ";
        const std::size_t at = r.out.rfind("\n", r.out.find(tail));
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(r.out.substr(at, r.out.find("\n\n       ===>") - at), c.console_tail);
    }
}

TEST_F(Bank, TheTextFormatStillWritesDeletedRecords) {
    put("bank.dbf", e2e::question_table({{"Kept?", "a", "b", "", "", "", "T", "a", '*'}}));
    const RunResult r = run({"bank.dbf", "out.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(file("out.txt").find("Kept?"), std::string::npos);
}

TEST_F(Bank, CheckLeavesDeletedRecordsOutAndSaysSo) {
    put("bank.dbf", e2e::question_table({{"Fine?", "a", "b", "", "", "", "T", "a"},
                                         {"", "", "", "", "", "", " ", "", '*'}}));
    const RunResult r = run({"--check", "bank.dbf"});
    EXPECT_EQ(r.out, e2e::banner() +
                         "\n\nChecked 2 records, 1 of them selected: nothing to report.\n");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
