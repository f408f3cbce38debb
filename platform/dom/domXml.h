// The XML DOM: node handles, documents, parsing and serialization (one include for users).
#pragma once

#include "domDocument.h"
#include "domErrors.h"
#include "domNode.h"
