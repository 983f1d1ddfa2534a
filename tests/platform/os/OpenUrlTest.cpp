// Link opening: which URLs are allowed, and that an allowed one reaches xdg-open as one intact argument.
#include "platform/os/OpenUrl.h"
#include "tests/platform/os/FakeXdgOpen.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// One URL and whether it may be opened. The table test checks the decision alone, while the others
// call os::OpenUrl with a fake xdg-open or none on PATH, so no real browser starts.
struct UrlCase
{
  const char* url;
  bool allowed;
};

TEST(OpenUrl, OnlyWebAndMailSchemesAreAllowed)
{
  // The scheme is compared without regard to case and needs something after it. A space is
  // accepted, but a newline is refused even behind an allowed scheme.
  const UrlCase cases[] = {
    {"https://example.org/", true},
    {"http://example.org/a b", true},
    {"HTTPS://EXAMPLE.ORG", true},
    {"mailto:someone@example.org", true},
    {"file:///etc/passwd", false},
    {"javascript:alert(1)", false},
    {"/usr/bin/xterm", false},
    {"--help", false},
    {"ftp://example.org", false},
    {"https:", false},
    {"mailto:", false},
    {"", false},
    {"https://example.org/\nsecond line", false},
    {"httpsx://example.org", false},
  };
  for (const UrlCase& c : cases)
    EXPECT_EQ(os::IsOpenableUrl(c.url), c.allowed) << c.url;
}

TEST(OpenUrl, ShellCharactersArriveIntactAsOneArgument)
{
  FakeXdgOpen fake;
  // The URL carries touch commands for this path, so the file would appear if a shell ran any of
  // them.
  const std::string marker = fake.folder() + "/pwned";
  const std::string url = "https://example.org/a b?q=\"x\"&y='z'$(touch " + marker + ");touch " + marker + " `id`|x";
  ASSERT_TRUE(os::OpenUrl(url));
  const std::vector<std::string> args = fake.waitForArguments();
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0], url);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "no shell may interpret the URL";
}

TEST(OpenUrl, RefusedUrlStartsNothing)
{
  FakeXdgOpen fake;
  EXPECT_FALSE(os::OpenUrl("file:///etc/passwd"));
  // Would read as an option if it reached xdg-open.
  EXPECT_FALSE(os::OpenUrl("-h"));
  EXPECT_TRUE(fake.stayedSilent());
}

TEST(OpenUrl, MissingOpenerIsReportedAsFailure)
{
  EnvGuard env;
  const std::string empty = std::filesystem::temp_directory_path().string();
  // A folder with no xdg-open in it; the second call goes on to cover an unset PATH.
  env.Set("PATH", empty.c_str());
  EXPECT_FALSE(os::OpenUrl("https://example.org/"));
  env.Set("PATH", nullptr);
  EXPECT_FALSE(os::OpenUrl("https://example.org/"));
}
}  // namespace
