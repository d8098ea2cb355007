#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/llm/LlmEndpoint.h"
#include "settings/Settings.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace zarn::llm {
namespace {

using test::ScopedEnv;

TEST(LlmEndpoint, LoopbackHosts) {
    for (const char* host : {"127.0.0.1", "127.255.10.2", "::1", "[::1]", "localhost", "LocalHost", "localhost.",
                             "::ffff:127.0.0.1", "[0:0:0:0:0:0:0:1]"}) {
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    }
    for (const char* host : {"128.0.0.1", "10.0.0.1", "0.0.0.0", "192.0.2.1", "example.com", "127.0.0.1.example.com",
                             "localhost.example.com", "::2", "::", "::ffff:10.0.0.1", "", "[]"}) {
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    }
}

TEST(LlmEndpoint, ParsesBaseUrls) {
    struct Row {
        std::string url;
        std::string base;
        std::string origin;
        bool loopback;
    };
    for (const auto& row : {
             Row{"http://127.0.0.1:8080", "http://127.0.0.1:8080", "http://127.0.0.1:8080", true},
             Row{"http://127.0.0.1:8080/", "http://127.0.0.1:8080", "http://127.0.0.1:8080", true},
             Row{"http://localhost:11434/v1", "http://localhost:11434", "http://localhost:11434", true},
             Row{"http://localhost:11434/v1/", "http://localhost:11434", "http://localhost:11434", true},
             Row{"http://[::1]:9000/llm", "http://[::1]:9000/llm", "http://[::1]:9000", true},
             Row{"HTTPS://127.0.0.2", "https://127.0.0.2", "https://127.0.0.2", true},
             Row{"http://192.0.2.1:8080", "http://192.0.2.1:8080", "http://192.0.2.1:8080", false},
             Row{"http://127.0.0.1.example.com", "http://127.0.0.1.example.com", "http://127.0.0.1.example.com", false},
         }) {
        auto endpoint = Endpoint::parse(row.url);
        ASSERT_TRUE(endpoint.ok()) << row.url << ": " << endpoint.error;
        EXPECT_EQ(endpoint.baseUrl, row.base) << row.url;
        EXPECT_EQ(endpoint.origin, row.origin) << row.url;
        EXPECT_EQ(endpoint.isLoopback, row.loopback) << row.url;
        EXPECT_EQ(endpoint.url("/v1/models"), row.base + "/v1/models");
    }
    // A password is used for the request but never shown.
    auto withUser = Endpoint::parse("http://me:secret@127.0.0.1:1/");
    ASSERT_TRUE(withUser.ok());
    EXPECT_EQ(withUser.origin, "http://127.0.0.1:1");
    EXPECT_EQ(withUser.baseUrl, "http://me:secret@127.0.0.1:1");
}

TEST(LlmEndpoint, RejectsUnusableUrls) {
    for (const char* url : {"", "127.0.0.1:8080", "ftp://127.0.0.1/", "file:///tmp/x", "http://", "not a url",
                            "http://127.0.0.1:8080/?q=1", "http://127.0.0.1:99999"}) {
        auto endpoint = Endpoint::parse(url);
        EXPECT_FALSE(endpoint.ok()) << url;
        EXPECT_FALSE(endpoint.error.empty()) << url;
    }
}

TEST(LlmServerConfig, EnvironmentWinsOverStoredSettings) {
    ScopedEnv env;
    env.set("ZARN_LLM_URL", nullptr);
    env.set("ZARN_LLM_MODEL", nullptr);
    env.set("ZARN_LLM_ALLOW_REMOTE", nullptr);
    test::TempDir dir;
    env.set("XDG_CONFIG_HOME", dir.path().c_str());
    EXPECT_EQ(LlmServerConfig::forThisUser().baseUrl, "");
    EXPECT_FALSE(LlmServerConfig::resolve().allowRemote);

    DefaultsStore stored(DefaultsStore::defaultFile());
    stored.set("llmURL", "http://127.0.0.1:1");
    stored.set("llmModel", "stored-model");
    for (const auto& config : {LlmServerConfig::resolve(stored), LlmServerConfig::forThisUser()}) {
        EXPECT_EQ(config.baseUrl, "http://127.0.0.1:1");
        EXPECT_EQ(config.model, "stored-model");
    }

    env.set("ZARN_LLM_URL", "http://127.0.0.1:2");
    env.set("ZARN_LLM_MODEL", "env-model");
    env.set("ZARN_LLM_ALLOW_REMOTE", "yes");
    auto fromEnv = LlmServerConfig::resolve(stored);
    EXPECT_EQ(fromEnv.baseUrl, "http://127.0.0.1:2");
    EXPECT_EQ(fromEnv.model, "env-model");
    EXPECT_FALSE(fromEnv.allowRemote);  // only "1" opts in
    env.set("ZARN_LLM_ALLOW_REMOTE", "1");
    EXPECT_TRUE(LlmServerConfig::forThisUser().allowRemote);
}

}  // namespace
}  // namespace zarn::llm
