/*
 * Maps each transport failure kind to a fixed numeric code and a fixed user-facing message, then
 * builds the Error base from them under one domain name. Each instance stores only the kind and
 * the stack's own detail text. Kind::Other, and any value outside the listed kinds, falls through
 * to code -1 and a generic message.
 */
#include "platform/http/TransportError.h"

namespace quorvin {

namespace {

// Kind::Other breaks out of the switch instead of returning, so it shares the -1 fallback with any
// value that matches no case.
int codeOf(TransportError::Kind kind)
{
    switch (kind) {
    case TransportError::Kind::TimedOut:
        return -1001;
    case TransportError::Kind::CannotConnect:
        return -1004;
    case TransportError::Kind::CannotFindHost:
        return -1003;
    case TransportError::Kind::ConnectionLost:
        return -1005;
    case TransportError::Kind::Cancelled:
        return -999;
    case TransportError::Kind::BadURL:
        return -1000;
    case TransportError::Kind::BadServerResponse:
        return -1011;
    case TransportError::Kind::SecureConnectionFailed:
        return -1200;
    case TransportError::Kind::ResponseTooLarge:
        return -1103;
    case TransportError::Kind::Other:
        break;
    }
    return -1;
}

// Same layout as codeOf: one fixed message per kind, with the generic message after the switch for
// Other and unmatched values.
QString messageOf(TransportError::Kind kind)
{
    switch (kind) {
    case TransportError::Kind::TimedOut:
        return QStringLiteral("请求超时。");
    case TransportError::Kind::CannotConnect:
        return QStringLiteral("未能连接到服务器。");
    case TransportError::Kind::CannotFindHost:
        return QStringLiteral("未能找到使用指定主机名的服务器。");
    case TransportError::Kind::ConnectionLost:
        return QStringLiteral("网络连接已中断。");
    case TransportError::Kind::Cancelled:
        return QStringLiteral("已取消");
    case TransportError::Kind::BadURL:
        return QStringLiteral("URL 无效");
    case TransportError::Kind::BadServerResponse:
        return QStringLiteral("服务器响应错误。");
    case TransportError::Kind::SecureConnectionFailed:
        return QStringLiteral("发生了 SSL 错误，无法建立与该服务器的安全连接。");
    case TransportError::Kind::ResponseTooLarge:
        return QStringLiteral("服务器的响应过大，已拒收。");
    case TransportError::Kind::Other:
        break;
    }
    return QStringLiteral("发生了未知错误。");
}

} // namespace

// Code and message come from the kind alone; `detail` is stored beside them and never folded into
// the message.
TransportError::TransportError(Kind kind, QString detail)
    : Error(domainName(), codeOf(kind), messageOf(kind))
    , m_kind(kind)
    , m_detail(std::move(detail))
{
}

QString TransportError::domainName()
{
    return QStringLiteral("Quorvin.Transport");
}

} // namespace quorvin
