// Engine sound definitions and tables: presets by class, the pipe, the ".braap" lines,
// where definitions are looked for, and tables good and bad.
#include <cmath>
#include <cstring>

#include "base/base.h"
#include "sound_fixture.h"

namespace {

class Definitions : public SoundTest {
protected:
    EngineSoundParams apply(const std::string& text, EnginePreset preset = EnginePreset::four_stroke) {
        EngineSoundParams p = engine_preset(lib, preset);
        good = engine_definition_apply(p, lib, res(), text.data(), text.size());
        return p;
    }
    bool good = false;  // the last apply's text had no bad line
    // A 2 x 2 table of three-cycle recordings named a.raw .. d.raw.
    void write_good_table(const std::string& remap01 = "-1") {
        for (const char* f : {"a.raw", "b.raw", "c.raw", "d.raw"}) write_samples(f, 300, [](int i) { return std::sin(i * 0.1); });
        write_data("t.table", "SOUNDTABLE 2 2\n2000 8000\n0 1\n"
                              "-1 3 a.raw\n" + remap01 + " 3 b.raw\n-1 3 @c.raw\n1 2 -1 3 d.raw\n");
    }
};

TEST_F(Definitions, PresetsFollowTheEngineClass) {
    struct Case {
        const char* cls;
        EnginePreset preset;
        float firings, high, closed_gain;
        const char* table;
    } cases[] = {
        {"50", EnginePreset::fifty, 1, 1.5f, 0.75f, "default_two_stroke"},
        {"125", EnginePreset::two_stroke, 1, 3.5f, 0.75f, "default_two_stroke"},
        {"250", EnginePreset::two_stroke, 1, 3.5f, 0.75f, "default_two_stroke"},
        {"250f", EnginePreset::four_stroke, 0.5f, 2.5f, 0.5f, "default_four_stroke"},
        {"450f", EnginePreset::four_stroke, 0.5f, 2.5f, 0.5f, "default_four_stroke"},
        {nullptr, EnginePreset::four_stroke, 0.5f, 2.5f, 0.5f, "default_four_stroke"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls ? c.cls : "(no bike)");
        ASSERT_EQ(engine_preset_for_class(c.cls), c.preset);
        const EngineSoundParams p = engine_preset(lib, c.preset);
        EXPECT_EQ(p.firings_per_rev, c.firings);
        EXPECT_EQ(p.high_torque, c.high);
        EXPECT_EQ(p.low_torque, c.preset == EnginePreset::four_stroke ? -2.5f : -3.5f);
        EXPECT_EQ(p.closed_throttle_gain, c.closed_gain);
        EXPECT_EQ(p.min_rpm, 1000);
        EXPECT_EQ(p.table->name, c.table);
        EXPECT_EQ(p.bias_count, 1);
        EXPECT_EQ(p.scale[0], 1);
    }
}

TEST_F(Definitions, BuiltInTablesAreOneRowOfTwoLoads) {
    const SoundTable* t = sound_builtin_table(lib, "default_four_stroke");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(sound_builtin_table(lib, "default_four_stroke"), t);  // made once
    ASSERT_EQ(t->rows, 1);
    ASSERT_EQ(t->columns, 2);
    const SoundCell& quiet = t->cell(0, 0);
    const SoundCell& full = t->cell(0, 1);
    ASSERT_EQ(full.sample_count, 1024);
    EXPECT_EQ(full.cycles, 1);
    // x = 0: (|sin 0.5246| - 0.5) / 2, the burst's sine being 0 there.
    EXPECT_NEAR(full.samples[0], (std::sin(0.5246) - 0.5) * 0.5, 1e-6);
    for (int k = 0; k < 1024; ++k) ASSERT_FLOAT_EQ(quiet.samples[k], full.samples[k] * 0.25f);
    const SoundTable* two = sound_builtin_table(lib, "default_two_stroke");
    EXPECT_NEAR(two->cell(0, 1).samples[32], std::sin(8 * kPi * 32 / 1023) * (1 - 4 * 32 / 1023.0), 1e-6);
    EXPECT_EQ(two->cell(0, 1).samples[600], 0.0f);  // silent after the first quarter
    EXPECT_EQ(sound_builtin_table(lib, "no_such"), nullptr);
}

TEST_F(Definitions, PipeTapsSpreadOverTheTwoLengths) {
    EngineSoundParams p = engine_preset(lib, EnginePreset::four_stroke);
    // Four-stroke: 16 taps from 5 ft down to 5 - 0.918 ft; there and back at 1140.63 ft/s.
    EXPECT_EQ(p.pipe_delay[0], int(2 * 5.0 / 1140.63 * 44100));
    EXPECT_EQ(p.pipe_delay[15], int(2 * (5.0 - 0.9182072) / 1140.63 * 44100));
    const double d = 7, l7 = 5 - (d + (d / 15) * (d / 15)) * 0.9182072 / 16;
    EXPECT_EQ(p.pipe_delay[7], int(2 * l7 / 1140.63 * 44100));
    for (float g : p.pipe_gain) EXPECT_FLOAT_EQ(g, -0.85f / 16);
    // One tap takes the whole length and gain; the taps outside keep what they had.
    engine_pipe(p, 2, 1, 0.5f, 3, -4);
    EXPECT_EQ(p.pipe_delay[3], int(2 * 2.0 / 1140.63 * 44100));
    EXPECT_FLOAT_EQ(p.pipe_gain[3], 0.5f);
    EXPECT_FLOAT_EQ(p.pipe_gain[2], -0.85f / 16);
    engine_pipe(p, 1e30f, 1, 1, -5, 99);  // clamped taps, a delay held within the ring
    EXPECT_EQ(p.pipe_delay[0], kVoiceRing - 1);
    EXPECT_FLOAT_EQ(p.pipe_gain[15], 1.0f / 16);
}

TEST_F(Definitions, DefinitionLinesChangeThePreset) {
    const EngineSoundParams p = apply(
        "# a comment line\n"
        "minrpm 1500   # and a trailing comment\n"
        "lowtorque -4\n"
        "hightorque 6\n"
        "bias 0 200\n"
        "scale 1 1.5 x 7\n"
        "bogus line\n"
        "minrpm nan\n");
    EXPECT_FALSE(good);  // "minrpm nan": the good lines are applied all the same
    EXPECT_EQ(p.min_rpm, 1500);
    EXPECT_EQ(p.low_torque, -4);
    EXPECT_EQ(p.high_torque, 6);
    ASSERT_EQ(p.bias_count, 2);
    EXPECT_EQ(p.bias[1], 200);
    ASSERT_EQ(p.scale_count, 2);  // a value that does not parse ends the list
    EXPECT_EQ(p.scale[1], 1.5f);
    for (float g : p.pipe_gain) EXPECT_EQ(g, 0.0f);  // no "pipe" line: no pipe, even a four-stroke
}

TEST_F(Definitions, PipeLinesTakeTheDefaultsForValuesLeftOut) {
    EngineSoundParams p = apply("pipe 2\n");
    EngineSoundParams q = engine_preset(lib, EnginePreset::two_stroke);
    engine_pipe(q, 2, 0.9182072f, -0.85f, 0, 15);
    EXPECT_EQ(std::memcmp(p.pipe_delay, q.pipe_delay, sizeof p.pipe_delay), 0);
    EXPECT_EQ(std::memcmp(p.pipe_gain, q.pipe_gain, sizeof p.pipe_gain), 0);
    p = apply("pipe 3 1 -0.5 4 5\n");
    EXPECT_FLOAT_EQ(p.pipe_gain[4], -0.25f);
    EXPECT_EQ(p.pipe_gain[3], 0.0f);
    EXPECT_EQ(p.pipe_gain[6], 0.0f);
}

// Taps a pipe line does not name stay as the reset left them, silent, or as an earlier
// pipe line set them; a bare "pipe" takes every default. Delays by hand: 2 L / 1140.63 x
// 44100, L = a - (d + (d / (n - 1))^2) m / n, the fraction dropped.
TEST_F(Definitions, APipeLineSetsOnlyItsOwnTaps) {
    EngineSoundParams p = apply("pipe 2 1 -0.8 4 7\npipe 3 2 0.5 12 13\n");
    EXPECT_TRUE(good);
    const int delays[16] = {0, 0, 0, 0, 154, 133, 107, 77, 0, 0, 0, 0, 231, 77, 0, 0};
    for (int i = 0; i < 16; ++i) {
        const float gain = i >= 4 && i <= 7 ? -0.2f : i >= 12 && i <= 13 ? 0.25f : 0.0f;
        EXPECT_FLOAT_EQ(p.pipe_gain[i], gain) << i;
        if (gain != 0) {
            EXPECT_EQ(p.pipe_delay[i], delays[i]) << i;
        }
    }
    for (const char* bare : {"pipe\n", "pipe   # the four-stroke pipe\n"}) {
        p = apply(bare, EnginePreset::two_stroke);
        EXPECT_TRUE(good) << bare;
        for (float g : p.pipe_gain) EXPECT_FLOAT_EQ(g, -0.85f / 16) << bare;
        EXPECT_EQ(p.pipe_delay[0], 386) << bare;
        EXPECT_EQ(p.pipe_delay[7], 354) << bare;
        EXPECT_EQ(p.pipe_delay[15], 315) << bare;
    }
}

// "soundtable" takes the rest of the line up to its comment; recordings of an odd length
// drop the half sample at the end, and one byte is no sample at all.
TEST_F(Definitions, TableNamesStopAtTheCommentAndHalfSamplesAreDropped) {
    write_data("odd.raw", std::string("\x00\x40\x00\xC0\x7F", 5));
    write_data("one.raw", std::string("\x7F", 1));
    write_data("t.table", "SOUNDTABLE 1 1\n1000\n0\n-1 2 odd.raw\n");
    write_data("bad.table", "SOUNDTABLE 1 1\n1000\n0\n-1 1 one.raw\n");
    const EngineSoundParams p = apply("soundtable @t.table   # the odd one\n");
    EXPECT_TRUE(good);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(p.table->name, "@t.table");
    const SoundCell& cell = p.table->cell(0, 0);
    ASSERT_EQ(cell.sample_count, 2);
    EXPECT_EQ(cell.samples[0], 0.5f);
    EXPECT_EQ(cell.samples[1], -0.5f);
    apply("soundtable bad.table\n");
    EXPECT_FALSE(good);
    EXPECT_TRUE(said("(0, 0) Error reading 'one.raw'"));
}

TEST_F(Definitions, ListsAreBoundedAndNeverLeftEmpty) {
    std::string many = "bias";
    for (int i = 0; i < 150; ++i) many += " " + std::to_string(i);
    EngineSoundParams p = apply(many + "\nscale\n");
    EXPECT_EQ(p.bias_count, kTuneValues);
    EXPECT_EQ(p.bias[99], 99);
    ASSERT_EQ(p.scale_count, 1);
    EXPECT_EQ(p.scale[0], 1);
    p = apply("bias inf\n");
    ASSERT_EQ(p.bias_count, 1);
    EXPECT_EQ(p.bias[0], 0);
}

TEST_F(Definitions, CandidatesTryTheExtensionThenTheHyphenThenTheClass) {
    struct Case {
        const char* name;
        const char* cls;
        std::vector<std::string> want;
    } cases[] = {
        {"@crf450v2017.png", "450f", {"@crf450v2017.braap", "@default450f.braap"}},
        {"bikes/yz-red.png", "250", {"@bikes/yz-red.braap", "@bikes/yz.braap", "@default250.braap"}},
        {"@my.bikes/yz", "125", {"@default125.braap"}},  // a full stop before the last slash is no extension
        {"@custom", "50", {"@default50.braap"}},
        {nullptr, "250f", {"@default250f.braap"}},
        {"@x.png", "999", {"@x.braap"}},  // an unknown class has no default
    };
    for (const Case& c : cases) EXPECT_EQ(engine_definition_candidates(c.name, c.cls), c.want) << c.name;
}

TEST_F(Definitions, TheFirstDefinitionThatOpensIsApplied) {
    write_data("yz.braap", "minrpm 1234\n");
    write_data("default250.braap", "minrpm 2222\n");
    EXPECT_EQ(engine_sound_params(lib, res(), "250", "@yz-blue.png").min_rpm, 1234);
    EXPECT_EQ(engine_sound_params(lib, res(), "250", "@other.png").min_rpm, 2222);
    EXPECT_EQ(engine_sound_params(lib, res(), "125", "@other.png").min_rpm, 1000);  // the preset stands
    // A name from a demo never reaches outside the data and home folders.
    write_file(root + "/outside.braap", "minrpm 6666\n");
    EXPECT_EQ(engine_sound_params(lib, res(), "125", (root + "/outside.png").c_str()).min_rpm, 1000);
    EXPECT_EQ(engine_sound_params(lib, res(), "125", "../../outside.png").min_rpm, 1000);
}

// A definition with a bad line (a value that is not a number, or not finite, or a table
// that cannot be read) is dropped whole for the class default, and the log says so;
// lines the definition does not know are no harm.
TEST_F(Definitions, ABadDefinitionFallsBackToTheClassDefault) {
    write_data("default250.braap", "minrpm 2222\n");
    struct Case {
        const char* text;
        float min_rpm;  // 1234: the bike's own definition; 2222: the class default
    } cases[] = {
        {"minrpm 1234\nnot a line we know\nscale 1 1.5 x\n", 1234},
        {"minrpm 1234\nlowtorque nan\n", 2222},
        {"minrpm 1234\nhightorque\n", 2222},
        {"minrpm 1234\npipe 5 0.9 nan\n", 2222},
        {"minrpm 1234\npipe 5 0.9 fast\n", 2222},
        {"minrpm 1234\nbias 0 inf\n", 2222},
        {"minrpm 1234\nsoundtable nowhere.table\n", 2222},
        {"minrpm 1234\nsoundtable\n", 2222},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        logged.clear();
        write_data("yz.braap", c.text);
        const EngineSoundParams p = engine_sound_params(lib, res(), "250", "@yz.png");
        EXPECT_EQ(p.min_rpm, c.min_rpm);
        const std::string want = c.min_rpm == 2222 ? "Engine sound '@yz.braap' has bad lines: '@default250.braap' plays instead\n"
                                                   : "Engine sound '@yz.braap'\n";
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.front(), want);
    }
    // A bad class default leaves the preset, its built-in table and pipe.
    write_data("default250.braap", "minrpm 2222\npipe nan\n");
    logged.clear();
    const EngineSoundParams p = engine_sound_params(lib, res(), "250", "@yz.png");
    const EngineSoundParams preset = engine_preset(lib, EnginePreset::two_stroke);
    EXPECT_EQ(p.min_rpm, preset.min_rpm);
    EXPECT_EQ(p.table, preset.table);
    EXPECT_EQ(p.pipe_gain[0], preset.pipe_gain[0]);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), "Engine sound '@default250.braap' has bad lines: the built-in sound plays instead\n");
}

TEST_F(Definitions, ATableLoadsWithItsCellsAndRemapsOnce) {
    write_good_table("7 -2 -1");
    const EngineSoundParams p = apply("soundtable   t.table  \n");
    ASSERT_NE(p.table, nullptr);
    EXPECT_TRUE(messages.empty());
    const SoundTable& t = *p.table;
    ASSERT_EQ(t.rows, 2);
    ASSERT_EQ(t.columns, 2);
    EXPECT_EQ(t.row_values, (std::vector<float>{2000, 8000}));
    EXPECT_EQ(t.cell(0, 1).remap, (std::vector<int>{1, 1}));  // reduced modulo 3 cycles
    EXPECT_TRUE(t.cell(1, 0).remap.empty());
    EXPECT_EQ(t.cell(1, 1).remap, (std::vector<int>{1, 2}));
    EXPECT_EQ(t.cell(1, 0).cycles, 3);
    EXPECT_EQ(t.cell(1, 0).sample_count, 300);
    EXPECT_EQ(t.cell(1, 1).row_value, 8000);
    EXPECT_EQ(t.cell(1, 1).column_value, 1);
    EXPECT_NEAR(t.cell(0, 0).samples[10], std::sin(1.0), 1e-4);
    // Loaded once: the same table and the same recording for every later user.
    write_data("t.table", "garbage");
    EXPECT_EQ(apply("soundtable t.table\n").table, p.table);
    EXPECT_EQ(sound_table_get(lib, res(), "@t.table"), p.table);
    EXPECT_EQ(lib.samples.size(), 2u + 4u);  // the built-in pair and the four files
}

TEST_F(Definitions, BadTablesAreReportedAndThePreviousTableStays) {
    for (const char* f : {"a.raw", "b.raw"}) write_samples(f, 30, [](int) { return 0.5; });
    write_data("empty.raw", "");
    struct Case {
        const char* text;
        const char* cause;  // besides "Error reading '@bad.table'"; null: none
    } cases[] = {
        {"", nullptr},
        {"SOUNDTAB 1 1 0 0 -1 1 a.raw", nullptr},
        {"SOUNDTABLE 1 2\n1000\n0", nullptr},  // a column value missing
        {"SOUNDTABLE 0 2", "Bad table size 0 x 2"},
        {"SOUNDTABLE 100000 100000", "Bad table size 100000 x 100000"},
        {"SOUNDTABLE 1 2\n1000\n0 1\n-1 1 a.raw\n-1", "(0, 1) Bad remap entry"},
        {"SOUNDTABLE 1 2\n1000\n0 1\n-1 1 a.raw\n0 1 2", "(0, 1) Bad remap entry"},
        {"SOUNDTABLE 2 1\n1000 2000\n0\n-1 1 a.raw\n-1 1 missing.raw", "(1, 0) Error reading 'missing.raw'"},
        {"SOUNDTABLE 1 1\n1000\n0\n-1 1 empty.raw", "(0, 0) Error reading 'empty.raw'"},
        {"SOUNDTABLE 1 1\n1000\n0\n-1 0 a.raw", "(0, 0) Bad cycle count"},
        {"SOUNDTABLE 1 1\n1000\n0\n-1 0.5 a.raw", "(0, 0) Bad cycle count"},  // a cycle longer than its recording
        {"SOUNDTABLE 1 1\n1000\n0\n-1 31 a.raw", "(0, 0) Bad cycle count"},  // more cycles than samples
        {"SOUNDTABLE 1 1\nnan\n0\n-1 1 a.raw", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        lib.tables.clear();
        messages.clear();
        write_data("bad.table", c.text);
        const EngineSoundParams p = apply("soundtable bad.table\n", EnginePreset::two_stroke);
        EXPECT_EQ(p.table->name, "default_two_stroke");
        EXPECT_TRUE(said("Error reading '@bad.table'"));
        if (c.cause) EXPECT_TRUE(said(c.cause)) << (messages.empty() ? "" : messages[0]);
        else EXPECT_EQ(messages.size(), 1u);
    }
    messages.clear();
    apply("soundtable nowhere.table\n");
    EXPECT_EQ(messages, (std::vector<std::string>{"Error reading 'nowhere.table'"}));
}

// The stock data's definitions name tables that load, recordings and all.
TEST_F(Definitions, StockDefinitionsLoadTheirTables) {
    use_stock_data();
    Resources& stock = res();
    for (const char* cls : {"50", "125", "250", "250f", "450f"}) {
        SCOPED_TRACE(cls);
        const EngineSoundParams p = engine_sound_params(lib, stock, cls, nullptr);
        EXPECT_TRUE(messages.empty()) << messages[0];
        EXPECT_EQ(p.table->name.rfind("@sounds/", 0), 0u) << p.table->name;
        EXPECT_GE(p.table->rows, 4);
        EXPECT_NE(p.pipe_gain[0], 0.0f);
    }
}

}  // namespace
