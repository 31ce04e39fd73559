// The visit record's variables with their values at program start, and the
// copies between the record and a drop file's fields.
#include "door/visit/visit.h"

#include <cstddef>

static char no_conferences[1];

// Each inclusion of visit_record.def expands its entries through these three macros, so redefining
// them turns the one list into definitions here and into resets or copies below.
#define VISIT(type, name, size, start) type name size = start;
#define VISIT_DROP VISIT
#define VISIT_KEPT VISIT
#include "door/visit/visit_record.def"
#undef VISIT
#undef VISIT_DROP
#undef VISIT_KEPT

namespace {
template <class T> void assign(T &to, const T &from) { to = from; }
// Arrays cannot be assigned with =, so this more specialized overload copies them by element; N
// must match on both sides or the call does not compile.
template <class T, size_t N> void assign(T (&to)[N], const T (&from)[N])
{
    for (size_t i = 0; i < N; i++)
        to[i] = from[i];
}
} // namespace

void visit_record_reset(){
// The start value may be a form that can only initialize, such as a string literal for an array,
// so it first fills a constant that is then copied.
#define VISIT(type, name, size, start)                                                             \
    {                                                                                              \
        static type const initial size = start;                                                    \
        assign(name, initial);                                                                     \
    }
#define VISIT_DROP VISIT
// Expands to nothing, so a reset leaves these variables at their current values.
#define VISIT_KEPT(type, name, size, start)
#include "door/visit/visit_record.def"
#undef VISIT
#undef VISIT_DROP
#undef VISIT_KEPT
}

dropfile_fields visit_dropfile_fields()
{
    dropfile_fields f;
#define VISIT(type, name, size, start)
#define VISIT_DROP(type, name, size, start) assign(f.name, name);
#define VISIT_KEPT VISIT
#include "door/visit/visit_record.def"
#undef VISIT
#undef VISIT_DROP
#undef VISIT_KEPT
    return f;
}

// Fields the reader never set overwrite the record too, with their start values; to change only
// some, begin from visit_dropfile_fields().
void visit_store_dropfile(const dropfile_fields &f)
{
#define VISIT(type, name, size, start)
#define VISIT_DROP(type, name, size, start) assign(name, f.name);
#define VISIT_KEPT VISIT
#include "door/visit/visit_record.def"
#undef VISIT
#undef VISIT_DROP
#undef VISIT_KEPT
}
