// Parses a GIFT export with gift-pegjs (from the folder given first) and
// compares every question with the expected items (a JSON list: record, stem,
// options in order, index of the right one). Prints each difference and
// exits 1 on any; a file gift-pegjs cannot parse prints its error. gift-pegjs
// reads every run of white space (tab, vertical tab, form feed, no-break
// space...) as one blank and trims it off the ends, where Moodle keeps them:
// texts are compared after that same folding.
'use strict';
const fs = require('fs');
const path = require('path');
const [dir, file, expectedFile] = process.argv.slice(2);
const gift = require(path.join(dir, 'node_modules', 'gift-pegjs'));
const expected = JSON.parse(fs.readFileSync(expectedFile, 'utf8'));
let questions;
try {
  // A $CATEGORY line is no question.
  questions = gift.parse(fs.readFileSync(file, 'utf8')).filter(q => q.type !== 'Category');
} catch (e) {
  console.log('parse error: ' + (e.location ? JSON.stringify(e.location.start) + ' ' : '') +
              e.message.slice(0, 300));
  process.exit(1);
}
const fold = s => s.replace(/\s+/g, ' ').trim();
const problems = [];
if (questions.length !== expected.length)
  problems.push(`${questions.length} questions, ${expected.length} expected`);
questions.forEach((q, n) => {
  const item = expected[n];
  if (!item) return;
  const check = (what, got, want) => {
    if (JSON.stringify(got) !== JSON.stringify(want))
      problems.push(`record ${item.record} ${what}: ${JSON.stringify(got)} != ${JSON.stringify(want)}`.slice(0, 400));
  };
  check('type', q.type, 'MC');
  check('title', q.title, `Record ${item.record}`);
  check('stem', fold(q.stem.text), fold(item.stem));
  check('options', q.choices.map(c => fold(c.text.text)), item.options.map(fold));
  check('right', q.choices.map(c => c.isCorrect), item.options.map((_, i) => i === item.right));
  check('weights', q.choices.map(c => c.weight), item.options.map(() => null));
});
problems.forEach(p => console.log(p));
process.exit(problems.length ? 1 : 0);
