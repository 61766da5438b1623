#include "capture/accessibility/WebPageVisitObject.h"

#include <gtest/gtest.h>

using namespace quenlith;

namespace {

WebPageVisitObject sampleVisit()
{
    WebPageVisitObject visit;
    visit.id = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    visit.timestamp = QDateTime(QDate(2001, 1, 1), QTime(0, 1, 40, 500), Qt::UTC);
    visit.url = QStringLiteral("https://example.org/p");
    visit.title = QStringLiteral("Page");
    visit.domain = QStringLiteral("example.org");
    visit.textContent = WebTextContent({QStringLiteral("one paragraph")}, {{QStringLiteral("h1"), {QStringLiteral("Top")}}});
    visit.interactiveElements = WebInteractiveElements({{QStringLiteral("Next"), QStringLiteral("https://example.org/n")}},
        {WebForm {{WebFormField {QStringLiteral("Name"), QStringLiteral("text"), std::nullopt}}}}, {QStringLiteral("Go")});
    visit.mediaReferences = {{WebMediaReference::MediaType::video, std::nullopt, QStringLiteral("Clip"), {{QStringLiteral("k"), QStringLiteral("v")}}}};
    visit.contentHash = WebPageVisitObject::contentHashOf(visit.textContent.mainBodyParagraphs);
    return visit;
}

TEST(WebPageVisitObjectTest, JsonKeysAndRoundTrip)
{
    const WebPageVisitObject visit = sampleVisit();
    const Json json = Json::parse(visit.toJson().dump());
    EXPECT_EQ(json["id"], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_DOUBLE_EQ(json["timestamp"].get<double>(), 100.5);
    EXPECT_FALSE(json["interactiveElements"]["forms"][0]["fields"][0].contains("value"));
    EXPECT_FALSE(json["mediaReferences"][0].contains("altText"));
    EXPECT_EQ(json["mediaReferences"][0]["type"], "video");

    const WebPageVisitObject back = WebPageVisitObject::fromJson(json);
    EXPECT_EQ(back.id, visit.id);
    EXPECT_EQ(back.timestamp, visit.timestamp);
    EXPECT_EQ(back.textContent.headingsHierarchy, visit.textContent.headingsHierarchy);
    EXPECT_EQ(back.interactiveElements.links[0].url, QStringLiteral("https://example.org/n"));
    EXPECT_FALSE(back.interactiveElements.forms[0].fields[0].value);
    EXPECT_EQ(back.mediaReferences[0].title, QStringLiteral("Clip"));
    EXPECT_EQ(back.mediaReferences[0].metadata.value(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_EQ(back.toJson().dump(), visit.toJson().dump());
}

TEST(WebPageVisitObjectTest, RequiredKeysAndUnknownKeys)
{
    Json json = Json::parse(sampleVisit().toJson().dump());
    json["extra"] = 1;
    EXPECT_NO_THROW(WebPageVisitObject::fromJson(json));
    for (const char* key : {"contentHash", "id", "timestamp", "domain", "mediaReferences"}) {
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(WebPageVisitObject::fromJson(missing), JsonError) << key;
    }
    Json badType = json;
    badType["mediaReferences"][0]["type"] = "hologram";
    EXPECT_THROW(WebPageVisitObject::fromJson(badType), JsonError);
}

TEST(WebPageVisitObjectTest, ConstructorsKeepTheFirstItems)
{
    QStringList paragraphs;
    QList<WebLink> links;
    QStringList buttons;
    QList<WebForm> forms;
    for (int i = 0; i < 30; ++i) {
        paragraphs.append(QString::number(i));
        links.append({QString::number(i), QStringLiteral("https://e.example/%1").arg(i)});
        buttons.append(QString::number(i));
        forms.append(WebForm {});
    }
    const WebTextContent text(paragraphs, {});
    EXPECT_EQ(text.mainBodyParagraphs, paragraphs.mid(0, 10));
    const WebInteractiveElements elements(links, forms, buttons);
    EXPECT_EQ(elements.links.size(), 25);
    EXPECT_EQ(elements.links.last().text, QStringLiteral("24"));
    EXPECT_EQ(elements.prominentButtons, buttons.mid(0, 10));
    EXPECT_EQ(elements.forms.size(), 30);
}

} // namespace
