// The tool as the shell sees it: arguments, exit statuses, error lines.
#include <gmock/gmock.h>
#include <sndfile.h>

#include <algorithm>
#include <filesystem>

#include "SoundFiles.h"
#include "ToolProcess.h"
#include "support/ScratchDirectory.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using TestSupport::runTalvox;
using TestSupport::ScratchDirectory;
using TestSupport::ToolResult;

/** Status 2, one line of the tool on standard error, nothing on standard output. */
void expectRefused(const std::vector<std::string>& arguments, const std::string& reason,
                   const std::string& input = "") {
    const ToolResult result = runTalvox(arguments, input);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, StartsWith("talvox: "));
    EXPECT_THAT(result.err, HasSubstr(reason));
    EXPECT_THAT(result.err, EndsWith("\n"));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

TEST(Tool, TellsItsVersion) {
    const ToolResult result = runTalvox({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, MatchesRegex("talvox 133 \\(build [^)]+\\)\n"));
    EXPECT_EQ(result.err, "");
}

TEST(Tool, HelpsWithEveryCommand) {
    const ToolResult general = runTalvox({"--help"});
    EXPECT_EQ(general.status, 0);
    for (const char* command : {"recognize", "vad", "settings"}) {
        EXPECT_THAT(general.out, HasSubstr(command));
        const ToolResult result = runTalvox({command, "--help"});
        EXPECT_EQ(result.status, 0);
        EXPECT_THAT(result.out, HasSubstr("--set"));
        EXPECT_EQ(result.err, "");
    }
    const ToolResult recognize = runTalvox({"recognize", "--help"});
    for (const char* option :
         {"--file",      "--mic",        "--url",       "--uuid",         "--lang",
          "--model",     "--session-id", "--streaming", "--no-streaming", "--format",
          "--quality",   "--vad",        "--rate",      "--settings",     "--set",
          "--verbosity", "--dump",       "--json",      "--lead-in",      "en-US"}) {
        EXPECT_THAT(recognize.out, HasSubstr(option));
    }
}

TEST(Tool, RefusesWrongUsage) {
    expectRefused(
        {},
        "no command given (recognize, report, replay, vad, endpoint, corpus, doctor, settings or "
        "log); see "
        "talvox --help");
    expectRefused({"sing"}, "sing");
    expectRefused({"recognize"}, "recognize needs --file FILE or --mic");
    expectRefused({"recognize", "--file", ""}, "recognize needs --file FILE or --mic");
    expectRefused({"recognize", "--mic", "--file", "a.wav"}, "--mic");
    expectRefused({"recognize", "--file"}, "--file");
    expectRefused({"recognize", "--mic", "--loudness", "11"}, "--loudness");
    expectRefused({"recognize", "--mic", "--format", "mp3"}, "--format");
    expectRefused({"recognize", "--mic", "--model", "poetry"}, "--model");
    expectRefused({"recognize", "--mic", "--quality", "11"}, "--quality");
    expectRefused({"recognize", "--mic", "--quality", "good"}, "--quality");
    expectRefused({"recognize", "--mic", "--rate", "7999"}, "--rate");
    expectRefused({"recognize", "--mic", "--verbosity", "11"}, "--verbosity");
    expectRefused({"recognize", "--mic", "--lead-in", "-1"}, "--lead-in");
    expectRefused({"vad"}, "--file");
    expectRefused({"settings", "--file", "a.wav"}, "--file");
}

TEST(Tool, RefusesWrongSettings) {
    expectRefused({"settings", "--set", "colour=red"}, "there is no setting \"colour\"");
    expectRefused({"settings", "--set", "streaming"}, "--set streaming: expected key=value");
    expectRefused({"settings", "--set", "samplerate=fast"},
                  "setting \"samplerate\": \"fast\" is not an integer");
    expectRefused({"recognize", "--mic", "--set", "upperconfidence=high"},
                  "setting \"upperconfidence\": \"high\" is not a number");
    expectRefused({"settings", "--set", "streaming=maybe"},
                  "setting \"streaming\": \"maybe\" is not yes or no");
    expectRefused({"recognize", "--mic", "--set", "samplerate=0"},
                  "talvox: the sample rate 0 is not in the range 8000 to 44100\n");
    expectRefused({"settings", "--settings", "/nowhere/at.all"},
                  "cannot read /nowhere/at.all: No such file or directory");
}

/** Wrong values are reported before anything is read: no file here exists. */
void expectSettingRefused(const std::vector<std::string>& options, const std::string& reason) {
    std::vector<std::string> arguments = {"recognize", "--file", "/nowhere/at.all"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    expectRefused(arguments, "talvox: the " + reason + "\n");
}

TEST(Tool, RefusesAddressesThatNoRequestCanGoTo) {
    const auto expectUrlRefused = [](const std::string& url, const std::string& fault) {
        expectSettingRefused({"--url", url}, "address " + fault);
        expectSettingRefused({"--set", "url=" + url}, "address " + fault);
    };
    expectUrlRefused("", "is empty");
    expectUrlRefused("foo", "\"foo\" is neither http nor https");
    expectUrlRefused("ftp://host/", "\"ftp://host/\" is neither http nor https");
    expectUrlRefused("https://ann:secret@host", "\"https://ann:secret@host\" has a user name");
    expectUrlRefused("http://host/#top",
                     "\"http://host/#top\" has a #, after which nothing is sent");
    expectUrlRefused("http://a b", "\"http://a b\" has a blank or control character");
    expectUrlRefused("http://a\n\x1b[2J", "\"http://a??[2J\" has a blank or control character");
    expectUrlRefused("http://host:99999",
                     "\"http://host:99999\" is not well-formed (Port number was not a decimal "
                     "number between 0 and 65535)");
    expectUrlRefused("http://", "\"http://\" is not well-formed (No host part in the URL)");
}

TEST(Tool, RefusesRequestSettingsThatAreMissingOrCannotBeSent) {
    expectSettingRefused({"--uuid", ""}, "uuid is empty");
    expectSettingRefused({"--set", "uuid="}, "uuid is empty");
    expectSettingRefused({"--uuid", "a b"}, "uuid \"a b\" has a blank or control character");
    expectSettingRefused({"--uuid", "a#b"}, "uuid \"a#b\" has a #, after which nothing is sent");
    expectSettingRefused({"--lang", ""}, "language is empty");
    expectSettingRefused({"--set", "language="}, "language is empty");
    expectSettingRefused({"--session-id", "a\tb"},
                         "session identifier \"a?b\" has a blank or control character");
}

TEST(Tool, RefusesWhatADocumentLeavesWithoutAnAddress) {
    const ScratchDirectory directory;
    const auto document = [&directory](const std::string& settings) {
        return directory.write(
            "s.xml", "<startup><features><voice>" + settings + "</voice></features></startup>");
    };
    expectSettingRefused({"--settings", document("<url>foo</url>")},
                         "address \"foo\" is neither http nor https");
    const ToolResult result = runTalvox({"recognize", "--file", "/nowhere/at.all", "--settings",
                                         document("<language></language>")});
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, EndsWith("talvox: the language is empty\n"));
    // Options that come later in the order win.
    expectRefused({"recognize", "--file", "/nowhere/at.all", "--url", "http://host", "--settings",
                   document("<url>foo</url>")},
                  "cannot read /nowhere/at.all: No such file or directory");
}

TEST(Tool, RefusesSettingsDocumentsThatItCannotUseAsAWhole) {
    const ScratchDirectory directory;
    const std::string sound = directory.path("sound.wav");
    ASSERT_TRUE(TestSupport::writeSoundFile(sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1,
                                            std::vector<int16_t>(16000)));
    const std::string cut =
        directory.write("cut.xml", "<startup><features><voice><url>http://127.0.0.1</url>");
    const std::string other = directory.write("other.xml", "<startup><features/></startup>");
    for (const std::vector<std::string>& command : {std::vector<std::string>{"settings"},
                                                    {"vad", "--file", sound},
                                                    {"recognize", "--file", sound}}) {
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.end(), {"--settings", cut});
        expectRefused(arguments,
                      "cannot use " + cut + ": Error reading Element value. (line 1, column 54)");
        arguments.back() = other;
        expectRefused(arguments,
                      "cannot use " + other + ": there is no element /startup/features/voice");
    }
}

TEST(Tool, RefusesBadSoundFiles) {
    const ScratchDirectory directory;
    const std::string silent = directory.path("silent.wav");
    ASSERT_TRUE(
        TestSupport::writeSoundFile(silent, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, {}));
    const std::string cut =
        directory.write("cut.wav", ScratchDirectory::read(silent).substr(0, 30));
    for (const char* command : {"recognize", "vad"}) {
        expectRefused({command, "--file", directory.path("nowhere.wav")},
                      "nowhere.wav: No such file or directory");
        expectRefused({command, "--file", directory.path()}, "it is a directory");
        expectRefused({command, "--file", directory.write("empty.wav", "")}, "the file is empty");
        expectRefused({command, "--file", directory.write("letter.txt", "Dear Sir or Madam")},
                      "it is not sound of a known format");
        expectRefused({command, "--file", silent}, "it holds no sound");
        expectRefused({command, "--file", cut}, "cannot read " + cut);
        expectRefused({command, "--file", "-"}, "standard input: it holds no sound");
        expectRefused({command, "--file", "-", "--set", "samplerate=0"},
                      "the sample rate 0 is not in the range 8000 to 44100", "some sound");
    }
}

TEST(Tool, RefusesADumpDirectoryThatItCannotUse) {
    const ScratchDirectory directory;
    expectRefused({"recognize", "--mic", "--dump", directory.path("nowhere")},
                  "nowhere: No such file or directory");
    expectRefused({"recognize", "--mic", "--dump", directory.write("file", "x")},
                  "file: it is not a directory");
    expectRefused({"recognize", "--mic", "--dump", ""}, "--dump: the text is empty");
}

TEST(Tool, RefusesADumpThatItCannotWriteAndLeavesTheOneThatIsThere) {
    const ScratchDirectory directory;
    const std::string dump = directory.write("in.wav", "an earlier one");
    expectRefused({"recognize", "--file", directory.path("nowhere"), "--dump", directory.path()},
                  "nowhere: No such file or directory");
    EXPECT_EQ(ScratchDirectory::read(dump), "an earlier one");
    std::filesystem::remove(dump);
    expectRefused({"recognize", "--file", directory.path("nowhere"), "--dump", directory.path()},
                  "nowhere: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(dump));
    std::filesystem::create_directory(dump);
    expectRefused({"recognize", "--mic", "--dump", directory.path()},
                  "cannot write to " + dump + ": Is a directory");
}

TEST(Tool, RefusesACertificateFileThatNamesNoAuthority) {
    const ScratchDirectory directory;
    const std::string begin = "-----BEGIN CERTIFICATE-----\n";
    const std::string end = "-----END CERTIFICATE-----\n";
    const std::string withoutCertificate[] = {
        "",          "-----BEGIN PRIVATE KEY-----\nAAAA\n", begin,
        begin + end, begin + "not base64!\n" + end,         end + begin};
    const std::vector<std::string> commands[] = {{"recognize", "--mic"},
                                                 {"log", "--session", "s", "n"}};
    for (std::vector<std::string> arguments : commands) {
        arguments.emplace_back("--ca-file");
        const auto expectFileRefused = [&arguments](const std::string& file,
                                                    const std::string& reason) {
            std::vector<std::string> all = arguments;
            all.push_back(file);
            expectRefused(all, reason);
        };
        expectFileRefused("", "--ca-file: the text is empty");
        expectFileRefused(directory.path("nowhere.pem"), "nowhere.pem: No such file or directory");
        expectFileRefused(directory.path(), ": it is a directory");
        for (const std::string& text : withoutCertificate) {
            expectFileRefused(directory.write("a.pem", text),
                              "a.pem: it holds no certificate in PEM form");
        }
    }
}

TEST(Tool, EndsQuietlyWhenItsReaderHasLeft) {
    const ScratchDirectory directory;
    const std::string sound =
        directory.write("a.raw", TestSupport::rawBytes(TestSupport::sine(16000, 10)));
    for (const std::string& arguments :
         {std::string("settings"), std::string("--help"), "vad --file - --json < " + sound}) {
        TestSupport::ToolProcess process(
            "/bin/bash", {"-c", "exec > >(true); wait $!; exec " + std::string(TALVOX_BINARY) +
                                    " " + arguments + " 2> " + directory.path("err")});
        EXPECT_EQ(process.wait().status, 0) << arguments;
        EXPECT_THAT(ScratchDirectory::read(directory.path("err")),
                    Not(HasSubstr("standard output")))
            << arguments;
    }
}

TEST(Tool, SaysSoWhenItsOutputCannotBeWritten) {
    TestSupport::ToolProcess process(
        "/bin/sh", {"-c", std::string(TALVOX_BINARY) + " settings 2>/dev/null >/dev/full"});
    EXPECT_EQ(process.wait().status, 1);
}

TEST(ToolSettings, PrintsDefaultsAndWhatValidationFindsInThem) {
    const ToolResult result = runTalvox({"settings"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "<settings>\n"
              "<asr>default</asr>\n"
              "<asrpolicy>korvel_only</asrpolicy>\n"
              "<centerll>0,0</centerll>\n"
              "<eventslogging>disabled</eventslogging>\n"
              "<language>ru-RU</language>\n"
              "<logging>disabled</logging>\n"
              "<lowerconfidence>0.4</lowerconfidence>\n"
              "<model>general</model>\n"
              "<myll>0,0</myll>\n"
              "<samplerate>16000</samplerate>\n"
              "<sessionid></sessionid>\n"
              "<sessionmode>voice_recognition</sessionmode>\n"
              "<soundformat>pcm_if_wifi</soundformat>\n"
              "<speexquality>8</speexquality>\n"
              "<streaming>false</streaming>\n"
              "<upperconfidence>0.9</upperconfidence>\n"
              "<url></url>\n"
              "<uuid></uuid>\n"
              "<vad></vad>\n"
              "<verbosity>0</verbosity>\n"
              "<winnerleadconfidence>0.2</winnerleadconfidence>\n"
              "</settings>\n");
    EXPECT_EQ(result.err,
              "talvox: TalvoxSettings::validate: empty url\n"
              "talvox: TalvoxSettings::validate: bad uuid \n");
}

TEST(ToolSettings, AppliesADocumentThenAssignmentsAndTellsEveryRepair) {
    const ScratchDirectory directory;
    const std::string file = directory.write(
        "settings.xml",
        "<startup><features><voice>"
        "<url>http://127.0.0.1:8090</url><uuid>0123456789abcdef0123456789abcdef</uuid>"
        "<Speex_Quality>20</Speex_Quality><colour>red</colour><model>maps</model>"
        "</voice></features></startup>");
    const ToolResult result = runTalvox({"settings", "--settings", file, "--set", "model=poetry",
                                         "--set", "streaming=yes", "--set", "My_LL=55.75,37.5"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("<speexquality>10</speexquality>\n"));
    EXPECT_THAT(result.out, HasSubstr("<model>general</model>\n"));
    EXPECT_THAT(result.out, HasSubstr("<streaming>true</streaming>\n"));
    EXPECT_THAT(result.out, HasSubstr("<myll>55.75,37.5</myll>\n"));
    EXPECT_EQ(result.err,
              "talvox: updateFromXml: unknown element name colour, ignoring\n"
              "talvox: TalvoxSettings::validate: bad speexQuality: 20, setting to default\n"
              "talvox: RecognizerSettings::validate:: bad value for model: poetry, setting to "
              "general\n");
}

}  // namespace
