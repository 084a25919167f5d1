/*
 * Checks how the import options are read from JSON. A text may be an object with named members or
 * an array with the values by position, and either gives a full set of options in which whatever
 * was left out has its default. The first test compares whole results, the second the descriptions
 * of refused texts.
 */
#include <gtest/gtest.h>

#include "import_options.hpp"

namespace qx::capi {
namespace {

TEST(CapiImportOptions, ObjectOrArrayWithDefaults) {
    import::ImportOptions dcim;
    // Each expected value starts from the defaults and sets only what its text names.
    dcim.folders = {"DCIM"};
    import::ImportOptions full;
    full.storage_id = 65537;
    full.folders = {"A", "B"};
    full.layout = import::Layout::ByDay;
    full.collision = transfer::Collision::Skip;
    full.include_hidden = true;
    full.delete_after = true;
    import::ImportOptions on_storage;
    on_storage.storage_id = 131073;

    struct Case {
        const char* text;
        import::ImportOptions want;
    };
    // The array follows the order storage_id, folders, layout, collision, include_hidden,
    // delete_after and may stop early: [131073] sets the storage alone. Null stands for "not
    // given", which is how an array skips a place, and unknown members are ignored.
    const Case cases[] = {
        {"{}", import::ImportOptions()},
        {"[]", import::ImportOptions()},
        {R"({"folders":["DCIM"]})", dcim},
        {R"({"storage_id":null,"folders":["DCIM"],"unknown":1})", dcim},
        {R"([null,["DCIM"]])", dcim},
        {R"([131073])", on_storage},
        {R"({"storage_id":65537,"folders":["A","B"],"layout":"by_day","collision":"skip","include_hidden":true,)"
         R"("delete_after":true})",
         full},
        {R"([65537,["A","B"],"by_day","skip",true,true])", full},
    };
    for (const auto& c : cases) {
        auto got = parse_import_options(c.text);
        ASSERT_TRUE(got) << c.text << ": " << got.error().message();
        EXPECT_EQ(*got, c.want) << c.text;
    }
}

TEST(CapiImportOptions, Refusals) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Unknown members pass, but a known one given twice is refused, as is anything left after the
    // first value.
    const Case cases[] = {
        {R"({"layout":"weekly"})", "unknown variant `weekly`, expected one of `flat`, `by_month`, `by_day`"},
        {R"({"folders":"DCIM"})", "invalid type: string \"DCIM\", expected a sequence"},
        {R"({"delete_after":true,"delete_after":false})", "duplicate field `delete_after`"},
        {R"("flat")", "invalid type: string \"flat\", expected struct ImportOptions"},
        {R"({"storage_id":-1})", "invalid value: integer `-1`, expected u32"},
        {"{} {}", "trailing characters"},
    };
    for (const auto& c : cases) {
        auto got = parse_import_options(c.text);
        ASSERT_FALSE(got) << c.text;
        // Only the description is compared, not the position at which reading stopped.
        EXPECT_EQ(got.error().description, c.message) << c.text;
    }
}

} // namespace
} // namespace qx::capi
