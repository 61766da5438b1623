/*
 * Implements the on-device client: error descriptions, prompt flattening and the generation call.
 * generateLocally flattens the conversation with buildPrompt and hands the text to generate.
 * generate asks the model for one response. Any failure from that call is logged, sent to the
 * observer when there is one, and thrown again as a generationFailed error that carries the
 * described cause.
 */
#include "llm/FoundationModelsClient.h"

#include "core/DebugLog.h"

using namespace Qt::StringLiterals;

namespace quenlith {

namespace {
const QString component = u"FoundationModelsClient"_s;
}

FoundationModelsError FoundationModelsError::generationFailed(const QString& message)
{
    return FoundationModelsError(Kind::generationFailed, message);
}

FoundationModelsError FoundationModelsError::notAvailable()
{
    return FoundationModelsError(Kind::notAvailable, QString());
}

QString FoundationModelsError::description() const
{
    switch (m_kind) {
    case Kind::generationFailed: return u"Foundation Models generation failed: "_s + m_message;
    case Kind::notAvailable: return u"Foundation Models are not available on this system."_s;
    }
    // Reached only for a kind outside the enum; it gives an empty description.
    return {};
}

FoundationModelsClient::FoundationModelsClient(std::shared_ptr<OnDeviceLanguageModel> model,
                                               std::shared_ptr<ModelContextObserver> observer)
    : m_model(model ? std::move(model) : OnDeviceLanguageModel::system())
    , m_observer(std::move(observer))
{
    debugLog(u"🍎", component, u"Initialized"_s);
}

QString FoundationModelsClient::buildPrompt(const QString& systemPrompt, const Json& contents)
{
    // Layout: the system prompt and a blank line, then one "[ROLE]: text" block per text part,
    // each followed by a blank line, and last "[ASSISTANT]: " for the model to continue. Example:
    // system "Be brief" and one user part "Hi" give "Be brief\n\n[USER]: Hi\n\n[ASSISTANT]: ".
    QString prompt = systemPrompt + u"\n\n";
    if (contents.is_array()) {
        for (const Json& content : contents) {
            // Whole entries are skipped when they are not objects, lack a string role or an array
            // of parts, or hold any part that is not an object. Contents that are not an array
            // give just the system prompt and the final marker.
            if (!content.is_object() || content.empty()) {
                continue;
            }
            const auto role = content.find("role");
            const auto parts = content.find("parts");
            if (role == content.end() || !role->is_string() || parts == content.end() || !parts->is_array()) {
                continue;
            }
            if (!std::all_of(parts->begin(), parts->end(), [](const Json& p) { return p.is_object(); })) {
                continue;
            }
            const QString marker = QString::fromStdString(role->get<std::string>()).toUpper();
            for (const Json& part : *parts) {
                const auto textValue = part.find("text");
                // Inside a kept entry, each part without a string text is skipped on its own.
                if (part.empty() || textValue == part.end() || !textValue->is_string()) {
                    continue;
                }
                prompt += u'[' + marker + u"]: " + QString::fromStdString(textValue->get<std::string>()) + u"\n\n";
            }
        }
    }
    return prompt + u"[ASSISTANT]: ";
}

QCoro::Task<QString> FoundationModelsClient::generateLocally(QString systemPrompt, Json contents)
{
    debugLog(u"🍎", component, u"Generating content locally"_s);
    auto generation = generate(buildPrompt(systemPrompt, contents));
    const QString text = co_await std::move(generation);
    debugLog(u"🍎", component, u"Generated "_s + QString::number(text.size()) + u" characters");
    co_return text;
}

QCoro::Task<QString> FoundationModelsClient::generate(QString prompt)
{
    debugLog(u"🍎", component, u"Using Apple Foundation Models for generation"_s);
    // The cause is described inside the handler and thrown after it, so any exception from respond
    // or from awaiting it ends as generationFailed.
    QString failure;
    try {
        // A fresh session per answer: nothing is remembered between calls.
        auto response = m_model->respond(prompt);
        QString text = co_await std::move(response);
        debugLog(u"🍎", component, u"Generated "_s + QString::number(text.size()) + u" characters");
        co_return text;
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    debugLog(u"🍎", component, u"Error generating with Foundation Models: "_s + failure);
    if (m_observer) {
        m_observer->note(u"🍎 Foundation Models generation error: "_s + failure);
    }
    throw FoundationModelsError::generationFailed(failure);
}

} // namespace quenlith
