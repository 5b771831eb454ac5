// The settings check's part for RADIUS over TLS: the [SERVER] TLS keys (the files there, readable,
// the key matching the certificate and private, the certificate in its dates) and the NAS
// sections' Transport and CertificateName.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace rad {

// Findings in the check's form ("error: [SECTION] Key: what"), appended to lines.
void CheckTlsSettings(std::string_view text, std::vector<std::string>& lines);

}  // namespace rad
