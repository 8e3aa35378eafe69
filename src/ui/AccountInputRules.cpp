/*
 * Checks and reformats typed phone numbers, verification codes and new passwords for the account
 * screens. Input has its decimal digits folded by UnicodeText first. The digits are then taken out
 * and tested against the plain 11-digit mainland form or the 13-digit form that starts with the
 * mainland country code. The display helpers mask or spell out a number, while
 * accountPhoneTextForEditing and maskedLabelFits recover bare digits for editing.
 * profilePasswordRuleMessage runs the password checks in a fixed order and returns the first
 * failing message, or an empty string when the password passes. All functions here are free
 * functions and keep no state.
 */
#include "ui/AccountInputRules.h"

#include "model/DateFormatters.h"
#include "platform/core/UnicodeText.h"
#include "ui/Strings.h"

#include <QLocale>
#include <QSet>

#include <algorithm>

namespace quorvin::AccountInputRules {

namespace {

// The 11 or 13 digits of a mainland number as the display rules read them: the digits, and
// whether they form the 13-digit form with its country code or the plain 11-digit form.
struct PhoneDigits {
    // One string per character, so first(n) and last(n) count characters rather than UTF-16 units.
    QStringList digits;
    // True only for exactly 13 digits that begin with the country code.
    bool withCountryCode = false;
    // True only for exactly 11 digits that begin with 1; the digit counts differ, so both flags
    // are never set together.
    bool mainland = false;
};

PhoneDigits phoneDigits(const QString &text)
{
    PhoneDigits result;
    // Digits are folded before counting, so non-ASCII decimal digits count toward the 11 or 13 and
    // the prefix tests.
    result.digits = UnicodeText::characters(UnicodeText::numericCharacters(UnicodeText::foldingDecimalDigits(text)));
    const QString joined = result.digits.join(QString());
    result.withCountryCode
        = result.digits.size() == 13 && UnicodeText::hasCharacterPrefix(joined, UiText::mainlandCountryCode);
    result.mainland = result.digits.size() == 11 && UnicodeText::hasCharacterPrefix(joined, QStringLiteral("1"));
    return result;
}

bool hasCategory(const QString &text, std::initializer_list<QChar::Category> categories)
{
    // Works on UCS-4 so that a character outside the BMP is tested as one code point, not as two
    // surrogates.
    const QList<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.cbegin(), codePoints.cend(), [&](uint codePoint) {
        return std::find(categories.begin(), categories.end(), QChar::category(codePoint)) != categories.end();
    });
}

} // namespace

QString mainlandPhoneDigits(const QString &text)
{
    // An 11-digit input comes back unchanged, and a 13-digit one that starts with the country code
    // loses its first two characters. Every other length is returned as it is, so callers still
    // check the count.
    QString digits = UnicodeText::numericCharacters(UnicodeText::foldingDecimalDigits(text));
    if (UnicodeText::characterCount(digits) == 13
        && UnicodeText::hasCharacterPrefix(digits, UiText::mainlandCountryCode)) {
        return UnicodeText::droppingFirstCharacters(digits, 2);
    }
    return digits;
}

QString normalizedMainlandPhoneInput(const QString &text)
{
    return mainlandPhoneDigits(text);
}

bool isMainlandMobileNumber(const QString &typed)
{
    // Only the digits are folded; spaces and dashes stay, so "138 1234 5678" fails the
    // 11-character count.
    const QString number = UnicodeText::foldingDecimalDigits(typed);
    return UnicodeText::characterCount(number) == 11 && UnicodeText::hasCharacterPrefix(number, QStringLiteral("1"))
        && UnicodeText::isAllNumeric(number);
}

bool isVerificationCode(const QString &text)
{
    // Surrounding whitespace is trimmed, so " 123456 " passes while "123 456" does not.
    const QString trimmed = UnicodeText::foldingDecimalDigits(text.trimmed());
    return UnicodeText::characterCount(trimmed) == 6 && UnicodeText::isAllNumeric(trimmed);
}

QString formatPhoneDisplay(const QString &phone)
{
    QString trimmed = phone.trimmed();
    // A label with '*' is already masked and has no full digits to regroup, so it at most gains a
    // country prefix.
    if (trimmed.contains(u'*')) {
        if (UnicodeText::hasCharacterPrefix(trimmed, UiText::mainlandCountryPrefix)) {
            return trimmed;
        }
        if (UnicodeText::hasCharacterPrefix(trimmed, UiText::mainlandCountryCode)) {
            return u'+' + trimmed;
        }
        if (UnicodeText::hasCharacterPrefix(trimmed, QStringLiteral("+"))) {
            return trimmed;
        }
        // Example: "138****5678" is 11 characters that start with 1, so it gets the mainland
        // prefix.
        if (UnicodeText::characterCount(trimmed) == 11
            && UnicodeText::hasCharacterPrefix(trimmed, QStringLiteral("1"))) {
            return UiText::mainlandCountryPrefix + trimmed;
        }
        return trimmed;
    }
    const PhoneDigits number = phoneDigits(trimmed);
    if (number.withCountryCode) {
        // First five digits are the country code plus three more, then the mask, then the last
        // four.
        return u'+' + number.digits.first(5).join(QString()) + UiText::phoneMask
            + number.digits.last(4).join(QString());
    }
    if (number.mainland) {
        // Example: "13812345678" becomes the prefix, then "138", the mask and "5678".
        return UiText::mainlandCountryPrefix + number.digits.first(3).join(QString()) + UiText::phoneMask
            + number.digits.last(4).join(QString());
    }
    // Anything else, such as a foreign number, is shown trimmed and as typed.
    return trimmed;
}

QString formatPhoneFullDisplay(const QString &phone)
{
    QString trimmed = phone.trimmed();
    // Hidden digits cannot be restored, so a masked number is shown as given.
    if (trimmed.contains(u'*')) {
        return trimmed;
    }
    const PhoneDigits number = phoneDigits(trimmed);
    if (number.withCountryCode) {
        return u'+' + number.digits.join(QString());
    }
    if (number.mainland) {
        return UiText::mainlandCountryPrefix + number.digits.join(QString());
    }
    return trimmed;
}

// Returns true only when the stored number is a valid mainland mobile and every visible digit of
// the masked label matches it, with the two aligned at the right end.
bool maskedLabelFits(const QString &label, const QString &number)
{
    const QString digits = mainlandPhoneDigits(number);
    if (!isMainlandMobileNumber(digits) || !label.contains(u'*')) {
        return false;
    }
    QString shown = UnicodeText::foldingDecimalDigits(label.trimmed());
    shown.remove(u' ');
    shown.remove(u'-');
    if (shown.startsWith(UiText::mainlandCountryPrefix)) {
        shown.remove(0, UiText::mainlandCountryPrefix.size());
    } else if (shown.startsWith(UiText::mainlandCountryCode) && shown.size() == 13) {
        shown.remove(0, UiText::mainlandCountryCode.size());
    }
    if (shown.isEmpty() || shown.size() > digits.size()) {
        return false;
    }
    // Example: "****5678" (8 characters) against "13812345678" gives offset 3, and each '*'
    // matches any digit.
    const qsizetype offset = digits.size() - shown.size();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] != u'*' && shown[i] != digits[offset + i]) {
            return false;
        }
    }
    return true;
}

QString accountPhoneTextForEditing(const QString &displayLabel, const QString &storedNumber)
{
    QString trimmed = displayLabel.trimmed();
    if (trimmed.contains(u'*')) {
        // The service shows only part of the number; the number this account signed in with is
        // the whole of it, as long as it is the one the mask shows.
        return maskedLabelFits(trimmed, storedNumber) ? mainlandPhoneDigits(storedNumber) : QString();
    }
    const PhoneDigits number = phoneDigits(trimmed);
    if (number.withCountryCode) {
        // mid(2) drops the two country-code digits, leaving the 11-digit number.
        return number.digits.mid(2).join(QString());
    }
    if (number.mainland) {
        return number.digits.join(QString());
    }
    return trimmed;
}

QString verificationPhone(const QString &draft)
{
    // Unlike isMainlandMobileNumber, spaces and dashes are removed, so "138 1234-5678" becomes
    // "13812345678".
    QString phone = UnicodeText::foldingDecimalDigits(draft.trimmed());
    phone.remove(u' ');
    phone.remove(u'-');
    if (UnicodeText::hasCharacterPrefix(phone, UiText::mainlandCountryPrefix)) {
        return UnicodeText::droppingFirstCharacters(phone, 3);
    }
    // The bare code is dropped only when 13 characters remain, so an 11-digit number that starts
    // with the same digits is kept.
    if (UnicodeText::hasCharacterPrefix(phone, UiText::mainlandCountryCode)
        && UnicodeText::characterCount(phone) == 13) {
        return UnicodeText::droppingFirstCharacters(phone, 2);
    }
    return phone;
}

bool containsSequentialRun(const QString &password)
{
    // Lowercased first, so "ABCDEF" counts like "abcdef". Runs are judged by code point order, so
    // they apply in any script.
    const QList<uint> codePoints = password.toLower().toUcs4();
    constexpr qsizetype run = 6;
    // Tests each window of six, so shorter passwords never match. Example: in "xabcdefy" the
    // window at index 1 steps +1 five times.
    for (qsizetype start = 0; start + run <= codePoints.size(); ++start) {
        bool up = true;
        bool down = true;
        for (qsizetype i = start + 1; i < start + run; ++i) {
            // Widened to signed 64 bits so a smaller next code point gives -1 instead of wrapping.
            const qint64 step = qint64(codePoints[i]) - qint64(codePoints[i - 1]);
            up = up && step == 1;
            down = down && step == -1;
        }
        if (up || down) {
            return true;
        }
    }
    return false;
}

bool containsWeakPasswordTerm(const QString &password)
{
    const QString lowered = password.toLower();
    // A term matches anywhere as a substring of the lowercased password.
    return std::any_of(UiText::weakPasswordTerms.cbegin(), UiText::weakPasswordTerms.cend(),
        [&](const QString &term) { return lowered.contains(term); });
}

// Checks run in a fixed order: length, then letters and digits, then simplicity, then the phone
// number. The first failure decides the message, and an empty string means the password is
// acceptable.
QString profilePasswordRuleMessage(const QString &password, const QString &phone)
{
    const QStringList characters = UnicodeText::characters(password);
    // Seven or fewer characters is too short and 17 or more is too long, so 8 to 16 are allowed.
    if (characters.size() <= 7) {
        return UiText::passwordTooShort;
    }
    if (characters.size() >= 17) {
        return UiText::passwordTooLong;
    }
    // Letters are categories L and M, so ideographs count; digits here are the decimal ones.
    const bool hasLetter = hasCategory(password,
        {QChar::Letter_Uppercase, QChar::Letter_Lowercase, QChar::Letter_Titlecase, QChar::Letter_Modifier,
            QChar::Letter_Other, QChar::Mark_NonSpacing, QChar::Mark_SpacingCombining, QChar::Mark_Enclosing});
    if (!hasLetter || !hasCategory(password, {QChar::Number_DecimalDigit})) {
        return UiText::passwordNeedsLettersAndDigits;
    }
    const bool oneCharacter = QSet<QString>(characters.cbegin(), characters.cend()).size() == 1;
    if (oneCharacter || containsSequentialRun(password) || containsWeakPasswordTerm(password)) {
        return UiText::passwordTooSimple;
    }
    // The phone check runs only when the phone yields 11 digits; any other length skips it.
    const QString phoneDigits = mainlandPhoneDigits(phone);
    // Letters or punctuation between the digits do not hide the number.
    if (UnicodeText::characterCount(phoneDigits) == 11
        && UnicodeText::numericCharacters(UnicodeText::foldingDecimalDigits(password)).contains(phoneDigits)) {
        return UiText::passwordContainsPhone;
    }
    return QString();
}

QString compactDateTimeString(const QDateTime &date, const QTimeZone &zone)
{
    // Delegates to DateFormatters unchanged.
    return DateFormatters::compactDateTime(date, zone);
}

} // namespace quorvin::AccountInputRules
