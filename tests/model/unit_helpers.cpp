#include "model/Geometry.h"
#include "model/Json.h"
#include "model/JsonFileWriter.h"
#include "model/Math.h"
#include "model/Uuid.h"
#include "tests/support/Numbers.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sys/stat.h>

namespace qv {
namespace {

using test::kInf;
using test::kNaN;

} // namespace

TEST(Clampv, FollowsMinOfMaxEvenForInvertedBoundsAndNaN) {
    EXPECT_EQ(clampv(7.0, 0.2, 5.0), 5.0);
    EXPECT_EQ(clampv(0.1, 0.2, 5.0), 0.2);
    EXPECT_EQ(clampv(3.0, 0.2, 5.0), 3.0);
    EXPECT_EQ(clampv(3.0, 4.0, 1.0), 1.0); // lo > hi gives hi
    EXPECT_TRUE(std::isnan(clampv(kNaN, 0.0, 1.0)));
    EXPECT_EQ(clampv(kInf, 0.0, 1.0), 1.0);
    EXPECT_EQ(clampv(-kInf, 0.0, 1.0), 0.0);
}

TEST(Geometry, JsonFormsRoundTrip) {
    const Rect rect{1.5, -2, 300, 200.25};
    EXPECT_EQ(rect.toJson().dump(), "[[1.5,-2.0],[300.0,200.25]]");
    EXPECT_EQ(Rect::fromJson(json::parse("[[1.5,-2],[300,200.25]]")), rect);
    EXPECT_EQ(Size::fromJson(json::parse("[1920, 1080]")), (Size{1920, 1080}));
    EXPECT_EQ((Point{0.5, 0.25}).toJson().dump(), "[0.5,0.25]");
}

TEST(Geometry, StrictDecodingNamesTheProblem) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"({"x":0,"y":0,"width":1,"height":1})", "expected an array, found an object"},
        {"[[0,0],[1]]", "[1]: expected an array of two numbers, found 1 elements"},
        {"[[0,0],[1,2],[3,4]]", "expected [[x, y], [width, height]], found 3 elements"},
        {"[[0,true],[1,2]]", "[0][1]: expected a number, found a boolean"},
        {R"([[0,"1"],[1,2]])", "[0][1]: expected a number, found a text"},
    };
    EXPECT_THROW(json::parse("[[0,1e400],[1,2]]"), JsonError);
    try {
        Rect::fromJson(Json::array({Json::array({0, kInf}), Json::array({1, 2})}));
        ADD_FAILURE() << "decoded an infinity";
    } catch (const JsonError& error) {
        EXPECT_STREQ(error.what(), "[0][1]: number out of range");
    }
    for (const auto& c : cases) {
        try {
            Rect::fromJson(json::parse(c.text));
            ADD_FAILURE() << c.text << " decoded";
        } catch (const JsonError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.text;
        }
    }
}

TEST(Geometry, AccessorsUseTheStandardizedRectangle) {
    const Rect flipped{10, 10, -4, -6};
    EXPECT_EQ(flipped.minX(), 6);
    EXPECT_EQ(flipped.maxY(), 10);
    EXPECT_EQ(flipped.width(), 4);
    EXPECT_EQ(flipped.size.width, -4);
    EXPECT_EQ(flipped, (Rect{6, 4, 4, 6}));
    EXPECT_EQ(Rect(0, 0, 10, 10).intersection(Rect(5, 5, 10, 10)), (Rect{5, 5, 5, 5}));
    EXPECT_EQ(Rect(0, 0, 10, 10).intersection(Rect(10, 0, 5, 5)), (Rect{10, 0, 0, 5})); // touching
    EXPECT_FALSE(Rect(0, 0, 10, 10).intersection(Rect(11, 0, 5, 5)).has_value());
    EXPECT_TRUE(Rect(0, 0, 10, 10).contains({0, 0}));
    EXPECT_FALSE(Rect(0, 0, 10, 10).contains({10, 5}));
    EXPECT_EQ(Rect(0, 0, 10, 10).insetBy(2, 3), (Rect{2, 3, 6, 4}));
    EXPECT_FALSE(Rect(0, 0, 10, 10).insetBy(6, 0).has_value());
}

TEST(Uuid, TextFormAndParsing) {
    const auto uuid = Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->toString(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(Uuid::parse(uuid->toString()), uuid);
    EXPECT_EQ(Uuid::fromJson(uuid->toJson()), *uuid);
    for (const char* bad : {"", "0f8fad5bd9cb469fa16570867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                            "0f8fad5b-d9cb-469f-a165-70867728950g", "0f8fad5b-d9cb-469f-a165_70867728950e",
                            " 0f8fad5b-d9cb-469f-a165-70867728950e"}) {
        EXPECT_FALSE(Uuid::parse(bad).has_value()) << bad;
    }
    EXPECT_THROW(Uuid::fromJson(Json(42)), JsonError);
}

TEST(Uuid, RandomIdsAreVersion4AndSeedable) {
    UuidGenerator a(7);
    UuidGenerator b(7);
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid id = a.next();
        EXPECT_EQ(id, b.next());
        EXPECT_EQ(id.toString()[14], '4');
        EXPECT_NE(std::string("89AB").find(id.toString()[19]), std::string::npos);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);

    UuidGenerator::forThisThread() = UuidGenerator(99);
    const Uuid first = Uuid::random();
    UuidGenerator::forThisThread() = UuidGenerator(99);
    EXPECT_EQ(Uuid::random(), first);
    UuidGenerator::forThisThread() = UuidGenerator();
}

TEST(Json, FieldHelpersAreStrict) {
    const Json object = json::parse(R"({"n": 2, "f": 2.5, "b": true, "s": "x", "z": null,
                                        "list": [{"n": 1}, {"n": "one"}]})");
    EXPECT_EQ(json::requiredNumber(object, "n"), 2);
    EXPECT_EQ(json::requiredInteger(object, "n"), 2);
    EXPECT_EQ(json::optionalNumber(object, "z"), std::nullopt);
    EXPECT_EQ(json::optionalNumber(object, "missing"), std::nullopt);
    EXPECT_EQ(json::optionalBool(object, "b"), true);
    EXPECT_EQ(json::requiredString(object, "s"), "x");

    struct Case {
        std::function<void()> decode;
        const char* message;
    };
    const Case cases[] = {
        {[&] { json::requiredNumber(object, "b"); }, "b: expected a number, found a boolean"},
        {[&] { json::requiredNumber(object, "z"); }, "z: required value is null"},
        {[&] { json::requiredNumber(object, "missing"); }, "missing key \"missing\""},
        {[&] { json::requiredInteger(object, "f"); }, "f: expected an integer"},
        {[&] { json::optionalBool(object, "n"); }, "n: expected a boolean, found a number"},
        {[&] { json::requiredString(object, "n"); }, "n: expected a text, found a number"},
        {[&] { json::requiredNumber(Json::array(), "n"); }, "expected an object, found an array"},
        {[&] {
             json::field(object, "list", [](const Json& v) {
                 return json::arrayOf(v, [](const Json& e) { return json::requiredNumber(e, "n"); });
             });
         },
         "list[1].n: expected a number, found a text"},
        {[&] {
             json::field(object, "s", [](const Json& v) {
                 return json::toEnum(
                     v, [](std::string_view t) { return t == "y" ? std::optional<int>(1) : std::nullopt; });
             });
         },
         "s: unknown value \"x\""},
        {[] { json::parse("{\"a\": 1,}"); }, nullptr},
    };
    for (const auto& c : cases) {
        try {
            c.decode();
            ADD_FAILURE() << (c.message ? c.message : "parse") << ": decoded";
        } catch (const JsonError& error) {
            if (c.message != nullptr) {
                EXPECT_STREQ(error.what(), c.message);
            }
        }
    }
}

TEST(Json, EncodersRefuseNonFiniteNumbers) {
    EXPECT_THROW(json::number(kNaN), JsonError);
    EXPECT_THROW(json::number(-kInf), JsonError);
    EXPECT_THROW(Point({kNaN, 0}).toJson(), JsonError);
    Json tree = {{"ranges", Json::array({Json{{"start", 1.0}}, Json{{"start", kInf}}})}};
    try {
        json::dump(tree, json::Style::compact);
        ADD_FAILURE() << "dumped an infinity";
    } catch (const JsonError& error) {
        EXPECT_STREQ(error.what(), "ranges[1].start: cannot encode a non-finite number");
    }
}

TEST(JsonFileWriter, WritesSortedKeysAndReplacesAtomically) {
    const test::TemporaryFolder scratch("qv-model");
    const auto& folder = scratch.path();
    const auto path = folder / "metadata.json";
    const Json value = {{"zeta", 1}, {"alpha", Json{{"b", true}, {"a", Json::array({1.5})}}}};

    JsonFileWriter::write(path, value, json::Style::pretty);
    EXPECT_EQ(test::readTextFile(path),
              "{\n  \"alpha\": {\n    \"a\": [\n      1.5\n    ],\n    \"b\": true\n  },\n"
              "  \"zeta\": 1\n}\n");
    JsonFileWriter::write(path, value, json::Style::compact);
    EXPECT_EQ(test::readTextFile(path), R"({"alpha":{"a":[1.5],"b":true},"zeta":1})");
    EXPECT_EQ(readJsonFile(path), value);

    // A refused value leaves the old file as it was and no temporary file behind.
    EXPECT_THROW(JsonFileWriter::write(path, Json{{"t", kNaN}}, json::Style::pretty), JsonError);
    EXPECT_EQ(readJsonFile(path), value);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

    // A folder we cannot write to fails with a file system error, leaving nothing behind.
    EXPECT_THROW(JsonFileWriter::write(folder / "missing" / "x.json", value, json::Style::pretty),
                 std::filesystem::filesystem_error);
    EXPECT_THROW(readJsonFile(folder / "absent.json"), std::filesystem::filesystem_error);
    std::ofstream(folder / "broken.json") << "{\"a\": ";
    EXPECT_THROW(readJsonFile(folder / "broken.json"), JsonError);
}

} // namespace qv
