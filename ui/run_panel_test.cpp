/*
 * Checks the panel's lines and the closing verdict against runs played by hand, with no device
 * involved. A scripted run feeds the same steps to the event fold and to the plan's progress, and
 * the texts under test are worked out from those two. The tables give each script with the texts
 * it must lead to, where an expected text ending in a space stands for a beginning only. The
 * verdict is also shown in its box, and the eliding label is tested by itself at a narrow and a
 * wide size.
 */
#include <QLabel>
#include <QTest>

#include <chrono>
#include <functional>
#include <limits>
#include <vector>

#include "cli/json_lines_writer.h"
#include "events/outcomes.h"
#include "runner/pass_traffic.h"
#include "runner/test_plans.h"
#include "ui/elided_label.h"
#include "ui/plan_progress.h"
#include "ui/run_panel_text.h"
#include "ui/verdict_box.h"

namespace quillotron {

namespace {

// Four chunks of 16 MiB make the 64 MiB that the verdict lines tell.
const std::vector<std::uint64_t> kChunks(4, std::uint64_t{16} << 20);

// A run told step by step, as the window hears it: the fold of its events
// and its steps through the plan, each pass moving what the plan says.
struct ScriptedRun {
  // The fold must know the plan and the chunks before a loop or pass is told, so scripts can start
  // straight with Loop.
  explicit ScriptedRun(PlanChoice choice) : plan(PlanOf(choice)), progress(plan) {
    fold.SetPlan(choice);
    fold.RunStarted(7, kChunks);
  }

  // A `loops` of 0 means until stopped. Both listeners must hear the step: the figures take the
  // loop numbers from the progress, and the traffic and faults from the fold.
  void Loop(std::uint32_t loop, std::uint32_t loops) {
    fold.LoopStarted(loop, loops, 7);
    progress.Apply({PlanStep::Kind::LoopStarted, loop, loops});
  }

  // The plan's pass `number` over all its tests, from 1, started and, with
  // `milliseconds`, ended.
  void Pass(int number, std::optional<std::uint32_t> milliseconds = std::nullopt) {
    // Turns the number over the whole plan into a test and a pass within it: were the first two
    // tests 3 and 4 passes long, number 5 would be pass 2 of the second. The number must lie
    // between 1 and the plan's count of passes, as the walk stops only at a test that holds it.
    int test = 0;
    int pass = number;
    while (pass > plan.tests[static_cast<size_t>(test)].passes) pass -= plan.tests[static_cast<size_t>(test++)].passes;
    const PlanTest& planTest = plan.tests[static_cast<size_t>(test)];
    fold.PassStarted({test + 1, static_cast<int>(plan.tests.size()), pass, planTest.passes, "scripted"});
    progress.Apply({PlanStep::Kind::PassStarted, 0, 0, test + 1, pass});
    // Without a time the pass stays under way, so a script can put a fault inside it and then call
    // Pass again with the same number to end it.
    if (!milliseconds) return;
    // Counted without a thread limit, just as the panel's estimate counts the bytes still to come,
    // so the rate and the bytes left rest on the same measure.
    const std::uint64_t bytes = PassBytes(planTest, pass, kChunks, std::numeric_limits<std::uint32_t>::max());
    fold.PassEnded({*milliseconds, bytes});
    progress.Apply({PlanStep::Kind::PassEnded, 0, 0, 0, 0, *milliseconds, bytes});
  }

  // A fault at the byte `offset` of chunk 1, within the pass under way.
  void Fault(std::uint32_t offset) {
    FaultReport fault{};
    fault.chunk = 1;
    fault.chunkOffset = offset;
    // Chunk 1 begins where chunk 0 ends, so the offset 0x1234 in it is 0x1001234 in the tested
    // memory.
    fault.testedOffset = kChunks[0] + offset;
    // 0x4F and 0x47 differ by 0x08, which is bit 3 alone; the bit count below has to agree with
    // these two values.
    fault.expected = 0x4F;
    fault.found = 0x47;
    fault.badWords = 1;
    fault.bitCounts[3] = 1;
    // With a single bad address, the highest one is that same address.
    fault.highestChunk = 1;
    fault.highestOffset = fault.testedOffset;
    fault.highestChunkOffset = offset;
    fault.addresses = {{1, offset, fault.testedOffset, 0x4F, 0x47}};
    fault.addressCount = 1;
    fold.FaultFound(fault);
  }

  // A duration left at zero stands for a run without one.
  PanelTexts Texts(std::uint64_t elapsedMs, std::chrono::milliseconds duration = {}) const {
    return PanelTextsOf(FiguresOf(fold.Fold(), progress, elapsedMs, duration));
  }

  // The plan must stay declared ahead of the progress, which is built from it: members are
  // initialised in the order of their declaration.
  const TestPlan& plan;
  JsonLinesWriter fold{nullptr};
  PlanProgress progress;
};

}  // namespace

// QTest runs each private slot as a test and calls the slot of the same name ending in _data first
// to fill its table.
class RunPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void PanelTellsTheScriptedRun_data();
  void PanelTellsTheScriptedRun();
  void VerdictTellsEachOutcome_data();
  void VerdictTellsEachOutcome();
  void LongLineElidesWithTheWholeTextInItsTooltip();
};

using Script = std::function<void(ScriptedRun&)>;

// The cells must have the exact type of their column, hence the spelled-out qint64 values; QFETCH
// has to name the same types again.
void RunPanelTest::PanelTellsTheScriptedRun_data() {
  QTest::addColumn<Script>("script");
  QTest::addColumn<qint64>("elapsedMs");
  QTest::addColumn<qint64>("durationMs");
  QTest::addColumn<QString>("time");
  QTest::addColumn<QString>("passes");
  QTest::addColumn<QString>("bandwidth");
  QTest::addColumn<QString>("errors");
  QTest::addColumn<QString>("temperature");

  // With no pass ended there is no rate yet, so the time left is only promised. A single loop is
  // not named, which is why the passes line begins with a capital.
  QTest::newRow("before the first pass") << Script([](ScriptedRun& run) { run.Loop(1, 1); }) << qint64{1500}
                                         << qint64{0} << "Elapsed 1.5 s, time left after the first pass"
                                         << "No pass begun yet, 51 in the plan"
                                         << ""
                                         << "No errors"
                                         << "";
  // The whole first loop took 10 s of pass time: the two loops to come, at
  // its rate, take 20 s.
  QTest::newRow("two loops to come at the rate so far") << Script([](ScriptedRun& run) {
    run.Loop(1, 3);
    // Fifty passes of 200 ms make the 10 s; the last pass adds its bytes but no time, so one whole
    // loop's traffic stands against exactly 10 s. The 2 s by which the elapsed time is longer must
    // not slow the estimate.
    for (int pass = 1; pass <= 50; ++pass) run.Pass(pass, 200);
    run.Pass(51, 0);
    run.Loop(2, 3);
  }) << qint64{12000} << qint64{0} << "Elapsed 12.0 s, about 20.0 s left"
                                                        << "Loop 2 of 3, no pass begun yet, 51 in the plan"
                                                        << "Last pass "
                                                        << "No errors"
                                                        << "";
  QTest::newRow("faults count failing passes and distinct addresses")
      << Script([](ScriptedRun& run) {
           // Each failing pass is started, given its fault and then ended by a second call. The
           // two offsets differ, so they count as two addresses, and two passes done of 51 give
           // 200 / 51, cut to 3 %.
           run.Loop(1, 1);
           run.Pass(1);
           run.Fault(0x1234);
           run.Pass(1, 100);
           run.Pass(2);
           run.Fault(0x40);
           run.Pass(2, 100);
           run.Pass(3);
         })
      << qint64{400} << qint64{0} << "Elapsed 0.4 s, about "
      << "Pass 3 of 51, 3 % done"
      << "Last pass "
      << "Errors: 2 failing passes, 2 distinct addresses"
      << "";
  // A run without a last loop and without a duration has no end to reckon with, so the line stops
  // after the elapsed time.
  QTest::newRow("until stopped tells no time left") << Script([](ScriptedRun& run) {
    run.Loop(2, 0);
    run.Pass(1, 100);
  }) << qint64{2000} << qint64{0} << "Elapsed 2.0 s"
                                                    << "Loop 2 (until stopped), pass 1 of 51, 1 % done"
                                                    << "Last pass "
                                                    << "No errors"
                                                    << "";
  // There is no estimate from the loops here, so the duration alone gives the time left: 60 s less
  // 20 s.
  QTest::newRow("a duration tells its own time left") << Script([](ScriptedRun& run) {
    run.Loop(1, 0);
    run.Pass(1, 100);
  }) << qint64{20000} << qint64{60000} << "Elapsed 20.0 s, 40.0 s of the duration left"
                                                      << "Loop 1 (until stopped), pass 1 of 51, 1 % done"
                                                      << "Last pass "
                                                      << "No errors"
                                                      << "";
  // One second past the end, the unsigned difference must stop at 0 and not wrap round to a huge
  // time.
  QTest::newRow("a duration past its end leaves nothing")
      << Script([](ScriptedRun& run) { run.Loop(3, 0); }) << qint64{61000} << qint64{60000}
      << "Elapsed 1 min 01 s, 0.0 s of the duration left"
      << "Loop 3 (until stopped), no pass begun yet, 51 in the plan"
      << ""
      << "No errors"
      << "";
  // The readings are rounded, not cut: 64.4 becomes 64 and 81.6 becomes 82.
  QTest::newRow("the card's temperatures") << Script([](ScriptedRun& run) {
    run.Loop(1, 1);
    CardHealth health;
    health.source = HealthSource::Amdgpu;
    health.temperatureC = 64.4;
    health.memoryTemperatureC = 81.6;
    run.fold.HealthRead(HealthWhen::Pass, health);
  }) << qint64{100} << qint64{0} << "Elapsed "
                                           << "No pass begun yet, 51 in the plan"
                                           << ""
                                           << "No errors"
                                           << "Card temperature: 64 C, memory 82 C";
}

// Each text is the whole line, or, where it ends in a space, how it begins.
void RunPanelTest::PanelTellsTheScriptedRun() {
  QFETCH(Script, script);
  QFETCH(qint64, elapsedMs);
  QFETCH(qint64, durationMs);
  ScriptedRun run(PlanChoice::Standard);
  script(run);
  const PanelTexts texts = run.Texts(static_cast<std::uint64_t>(elapsedMs), std::chrono::milliseconds(durationMs));
  // A failing check returns from the lambda only, so the remaining lines are still compared and
  // reported. An empty expected text does not end in a space and so demands an empty line.
  const auto check = [](const QString& actual, const QString& expected) {
    if (expected.endsWith(u' ')) {
      QVERIFY2(actual.startsWith(expected), qPrintable(actual));
    } else {
      QCOMPARE(actual, expected);
    }
  };
  QFETCH(QString, time);
  check(texts.time, time);
  QFETCH(QString, passes);
  check(texts.passes, passes);
  QFETCH(QString, bandwidth);
  check(texts.bandwidth, bandwidth);
  QFETCH(QString, errors);
  check(texts.errors, errors);
  // The flag has no column of its own: it must be set exactly when the expected text is not the
  // "No errors" one.
  QCOMPARE(texts.errorsFound, !errors.startsWith(QStringLiteral("No")));
  QFETCH(QString, temperature);
  check(texts.temperature, temperature);
}

// Outcomes and states travel as plain ints, so the table needs no metatype for them and a mismatch
// prints as a number.
void RunPanelTest::VerdictTellsEachOutcome_data() {
  QTest::addColumn<int>("outcome");
  QTest::addColumn<bool>("fault");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("state");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("colour");
  QTest::addColumn<QStringList>("lines");

  QTest::newRow("ok") << int{OutcomeOk} << false << "" << int(Verdict::State::Ok) << "OK"
                      << "#1b7f1b" << QStringList{"Tested 64 MiB in 2 passes", "Wall time 3.0 s"};
  QTest::newRow("failed") << int{OutcomeFailed} << true << "" << int(Verdict::State::Failed) << "FAILED"
                          << "#c00000"
                          << QStringList{"Tested 64 MiB in 2 passes, 1 failing, 1 distinct address",
                                         "Diagnosis: single cell. ", "Wall time 3.0 s"};
  // A fault fails the run, whatever ended it.
  QTest::newRow("stopped after a fault") << int{OutcomeStopped} << true << "" << int(Verdict::State::Failed) << "FAILED"
                                         << "#c00000"
                                         << QStringList{"Tested 64 MiB in 2 passes, 1 failing, 1 distinct address",
                                                        "Diagnosis: single cell. ", "Wall time 3.0 s"};
  QTest::newRow("stopped") << int{OutcomeStopped} << false << "" << int(Verdict::State::Stopped) << "STOPPED"
                           << "#445577" << QStringList{"Tested 64 MiB in 2 passes", "Wall time 3.0 s"};
  QTest::newRow("incomplete tells why") << int{OutcomeError} << false << "Not enough memory!"
                                        << int(Verdict::State::Incomplete) << "INCOMPLETE"
                                        << "#b35f00"
                                        << QStringList{"Tested 64 MiB in 2 passes", "Wall time 3.0 s",
                                                       "Not enough memory!"};
}

void RunPanelTest::VerdictTellsEachOutcome() {
  QFETCH(int, outcome);
  QFETCH(bool, fault);
  QFETCH(QString, message);
  ScriptedRun run(PlanChoice::Quick);
  run.Loop(1, 1);
  // The first call leaves pass 1 open for the fault and the later one ends it. Begun twice, it
  // must still count once, as the tables expect 2 passes in all.
  run.Pass(1);
  if (fault) run.Fault(0x1234);
  run.Pass(1, 100);
  run.Pass(2, 100);
  // The exit status comes from the outcome's own row, so the two cannot disagree; the 3000 ms are
  // the "Wall time 3.0 s" of the tables.
  run.fold.RunEnded({.outcome = outcome,
                     .exitStatus = RowOfOutcome(outcome).exitStatus,
                     .milliseconds = 3000,
                     .message = message.toStdString()});
  const Verdict verdict = VerdictOf(run.fold.Fold());
  QFETCH(int, state);
  QCOMPARE(int(verdict.state), state);
  QFETCH(QString, title);
  QCOMPARE(verdict.title, title);
  QFETCH(QString, colour);
  QCOMPARE(verdict.colour.name(), colour);
  QFETCH(QStringList, lines);
  // The sizes are compared first because a mismatch returns here, which keeps the loop below from
  // reading past the end of the verdict's lines.
  QCOMPARE(verdict.lines.size(), lines.size());
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].endsWith(u' '))
      QVERIFY2(verdict.lines[i].startsWith(lines[i]), qPrintable(verdict.lines[i]));
    else
      QCOMPARE(verdict.lines[i], lines[i]);
  }

  VerdictBox box(nullptr);
  box.resize(300, 120);
  box.Show(verdict);
  QCOMPARE(box.State(), verdict.state);
  // The labels are found by their object names, so a name changed in the box must be changed here
  // too.
  QCOMPARE(box.findChild<QLabel*>(QStringLiteral("verdictTitle"))->text(), title);
  QVERIFY(!box.findChild<QLabel*>(QStringLiteral("verdictIcon"))->pixmap().isNull());
}

void RunPanelTest::LongLineElidesWithTheWholeTextInItsTooltip() {
  ElidedLabel line(nullptr);
  // 120 pixels are far too few for the sentence below, so it must end in the ellipsis character,
  // U+2026.
  line.resize(120, 20);
  const QString whole = QStringLiteral("Diagnosis: single cell. One cell of the memory is bad: the same bits fail");
  line.SetFullText(whole);
  QVERIFY(line.text().endsWith(QChar(0x2026)));
  QCOMPARE(line.toolTip(), whole);
  // Room enough shows it whole, without a tooltip to repeat it.
  line.resize(2000, 20);
  // Qt holds back the resize event of a hidden widget until it is shown, so the label hears of the
  // wider size only now.
  line.show();
  QVERIFY(QTest::qWaitForWindowExposed(&line));
  QCOMPARE(line.text(), whole);
  QCOMPARE(line.toolTip(), QString());
}

}  // namespace quillotron

// The tests build widgets, which need the application object that this main creates. The moc
// output is included after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(quillotron::RunPanelTest)
#include "run_panel_test.moc"
