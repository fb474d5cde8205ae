// Writes the example question bank, items.dbf, through the table module's
// write side: run it from the top of the repository as
//
//     build/examples/make_example_table examples/items.dbf
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "examples/question_table.h"
#include "table/dbf_table.h"

namespace {

using question_bank::kColumnCount;

// One record: the strings stand in the order of kColumns, an empty one leaving its field blank.
// All eight must be given: a shorter row still compiles, but its last pointers are null and the
// strlen in main cannot take them.
struct Question {
    bool deleted;
    const char* values[kColumnCount];
};

// Record 7 is deleted but still marked: quendal does not look at the flag.
constexpr Question kQuestions[] = {
    {false, {"What is the sum of two and two?", "three", "four", "five", "", "", "T", "b"}},
    {false,
     {"Which planet is known as the red planet?", "Venus", "Mars", "Jupiter", "Saturn", "Mercury",
      "Y", "b"}},
    {false,
     {"Which gas do plants take in from the air to make their food by photosynthesis, in the "
      "presence of sunlight and water?",
      "oxygen", "nitrogen", "carbon dioxide", "hydrogen", "", "T", "c"}},
    {false, {"Which of these is not a prime number?", "2", "3", "9", "11", "13", "N", "c"}},
    {false,
     {"Who wrote the play Hamlet?", "Christopher Marlowe", "William Shakespeare", "Ben Jonson", "",
      "", "y", "b"}},
    {false,
     {"What is the boiling point of water at sea level, measured in degrees Celsius?", "90 degrees",
      "100 degrees", "110 degrees", "", "120 degrees", "t", "b"}},
    {true,
     {"An old question that was withdrawn from the bank.", "yes", "no", "", "", "", "T", "a"}},
    {false, {"How many sides has a hexagon?", "five", "six", "seven", "eight", "", "F", "b"}},
    {false,
     {"Which of the following numbers is the smallest prime above twenty?", "21", "23", "25", "27",
      "29", "T", "b"}},
    {false,
     {"In which year did the first person walk on the Moon, as part of the Apollo programme of the "
      "United States space agency, watched live on television by hundreds of millions of people "
      "around the world?",
      "1965", "1969", "1972", "1975", "", "T", "b"}},
    {false, {"What is the chemical symbol for gold?", "Ag", "Au", "Gd", "Go", "", "", "b"}},
    {false,
     {"Which ocean is the largest by area?", "Atlantic Ocean", "Indian Ocean", "Arctic Ocean",
      "Pacific Ocean, which covers about a third of the surface of the Earth and holds more than "
      "half of it",
      "", "Y", "d"}},
};

}  // namespace

// Creates the table, appends the questions in order and closes it. The exit status is 1 when the
// create, an append or the close fails.
int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "items.dbf";
    DbfTable table;
    if (const TableStatus s = question_bank::create(table, path); s != DBF_OK) {
        std::printf("Can not create %s (status %d).\n", path, static_cast<int>(s));
        return 1;
    }
    bool ok = true;
    for (const Question& q : kQuestions) {
        dbf_blank(table);
        // Fields count from 1 and the array from 0, so values[0], the stem, goes to field 1.
        // put_text cuts what is over the column's width without a word: the Pacific Ocean option
        // is exactly 100 characters, and one more would be lost.
        for (int f = 0; f < kColumnCount; ++f)
            question_bank::put_text(table, f + 1, q.values[f], std::strlen(q.values[f]));
        // Set for false as well as true, so the flag of record 7 cannot carry over to record 8.
        dbf_set_deleted(table, q.deleted);
        if (dbf_append(table) != DBF_OK) {
            ok = false;
            break;
        }
    }
    // Read while the table is still open, for the message after the close.
    const std::uint32_t count = dbf_record_count(table);
    // Closed even when an append failed; a failure here counts too, so success is reported only
    // after the close.
    if (dbf_close(table) != DBF_OK) ok = false;
    if (!ok) {
        std::printf("Can not write %s.\n", path);
        return 1;
    }
    std::printf("Wrote %u records to %s.\n", static_cast<unsigned>(count), path);
    return 0;
}
