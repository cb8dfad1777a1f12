#pragma once

#include <QString>

// text with the password of every "scheme://user:password@" in it left out,
// so a message that repeats a log location never shows the password:
//   withoutUrlPasswords("URL: http://op:s3cret@sensor/a") == "URL: http://op@sensor/a"
QString withoutUrlPasswords(const QString& text);
