// Expression evaluator (see Expression.h).
#include "Expression/Expression.h"

#include "platform/Log.h"
#include "platform/PowerUpRegistry.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

static double fsin(double x) { return std::sin(x); }
static double fcos(double x) { return std::cos(x); }
static double sinc(double x) { return x == 0 ? 1.0 : std::sin(x) / x; }
static double myabs(double x) { return x >= 0 ? x : -x; }
static double flg(double x) { return std::log10(x); }
static double fln(double x) { return std::log(x); }
static double mysqrt(double x) { return std::sqrt(x); }
static double facos(double x) { return std::acos(x); }
static double fasin(double x) { return std::asin(x); }
static double fatan(double x) { return std::atan(x); }
static double fsinh(double x) { return std::sinh(x); }
static double ftanh(double x) { return std::tanh(x); }
static double fceil(double x) { return std::ceil(x); }
static double fcosh(double x) { return std::cosh(x); }
static double fexp(double x) { return std::exp(x); }
static double ffabs(double x) { return std::fabs(x); }
static double ffloor(double x) { return std::floor(x); }
static double identity(double x) { return x; }

double mytan(double x)
{
    // A pole is where cos(x) is zero to within the rounding of x itself; tan
    // at multiples of pi is 0 and stays defined.
    if (std::fabs(std::cos(x)) <= 4 * DBL_EPSILON * std::fmax(1.0, std::fabs(x)))
        return std::numeric_limits<double>::quiet_NaN();
    return std::tan(x);
}

const Fun_Enum FunTable[18] = {
    {0x800A, "sin", fsin},     {0x8005, "cos", fcos},     {0x800E, "tan", mytan},
    {0x800B, "sinc", sinc},    {0x8000, "abs", myabs},    {0x8010, "lg", flg},
    {0x8011, "ln", fln},       {0x800D, "sqrt", mysqrt},  {0x8001, "acos", facos},
    {0x8002, "asin", fasin},   {0x8003, "atan", fatan},   {0x800C, "sinh", fsinh},
    {0x800F, "tanh", ftanh},   {0x8004, "ceil", fceil},   {0x8006, "cosh", fcosh},
    {0x8007, "exp", fexp},     {0x8008, "fabs", ffabs},   {0x8009, "floor", ffloor},
};
const Fun_Enum FunEnumNull = {-1, "FunNull", identity};

const Fun_Enum* SearchFunForName(const char* name)
{
    for (const Fun_Enum& f : FunTable)
        if (std::strcmp(f.name, name) == 0)
            return &f;
    return &FunEnumNull;
}

const Fun_Enum* SearchFunForID(int ID)
{
    for (const Fun_Enum& f : FunTable)
        if (f.ID == ID)
            return &f;
    return &FunEnumNull;
}

// Approximated forms: two values at a time in plain vector arithmetic (no
// instruction-set extension; lowered to scalar code where there is none).
typedef double V2 __attribute__((vector_size(16)));
typedef long long I2 __attribute__((vector_size(16)));            // comparison masks
typedef unsigned long long U2 __attribute__((vector_size(16)));   // bits

static const unsigned long long kSignBit = 1ULL << 63;
static const unsigned long long kExponentBits = 0x7FF0000000000000ULL;

static inline V2 Load(const double* p)
{
    V2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
static inline void Store(double* p, V2 v) { std::memcpy(p, &v, sizeof v); }
static inline V2 Splat(double d) { return V2{d, d}; }
static inline U2 Bits(V2 v) { return reinterpret_cast<U2>(v); }
static inline U2 Bits(I2 m) { return reinterpret_cast<U2>(m); }
static inline V2 Value(U2 b) { return reinterpret_cast<V2>(b); }
static inline V2 Abs(V2 v) { return Value(Bits(v) & ~kSignBit); }
static inline V2 Select(I2 mask, V2 a, V2 b) { return Value((Bits(a) & Bits(mask)) | (Bits(b) & ~Bits(mask))); }
static inline V2 Keep(I2 mask, V2 a) { return Value(Bits(a) & Bits(mask)); }
// a where mask is clear, else a with every exponent bit set: infinity or NaN,
// both "no bound" (every comparison with them fails or overflows).
static inline V2 Unbound(I2 mask, V2 a) { return Value(Bits(a) | (Bits(mask) & kExponentBits)); }

const double* cVal::resuat(const double*, double* buf, int n)
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
        Store(buf + i, Splat(date));
    if (i < n)
        buf[i] = date;
    return buf;
}

const double* X_Val::resuat(const double* x, double*, int) { return x; }

const double* cFunc::resuat(const double* x, double* buf, int n)
{
    const double* a = date->resuat(x, buf, n);
    for (int i = 0; i < n; ++i)
        buf[i] = fun(a[i]);
    return buf;
}

const double* cOpre::resuat(const double* x, double* buf, int n)
{
    double right[EXPR_BLOCK];
    const double* a = oa->resuat(x, buf, n);
    const double* b = ob->resuat(x, right, n);
    for (int i = 0; i < n; ++i)
        buf[i] = fun(a[i], b[i]);
    return buf;
}

static const double kZeros[EXPR_BLOCK] = {};

// Sine and cosine: the argument is reduced by a multiple k of pi / 2 given in
// three parts of which the first two end in zero bits (k x part is exact for
// |k| < 2^20), then Taylor polynomials to degree 13 and 14 over
// |r| <= pi / 4 (truncation below 2.1e-14). With the rounding of a few 1e-16
// and the C library's own error of one unit in the last place,
// EXPR_TRIG_ERROR holds with a margin of four.
const double EXPR_TRIG_ERROR = 1e-13;
const double EXPR_TRIG_RANGE = 1e6;

static const double kTwoOverPi = 0.63661977236758134308;
static const double kPio2Hi = 1.57079632673412561417e+00;
static const double kPio2Mid = 6.07710050630396597660e-11;
static const double kPio2Lo = 2.02226624871116645580e-21;
static const double kRoundMagic = 6755399441055744.0;  // 1.5 x 2^52: adding it rounds to an integer

static inline V2 SinPoly(V2 r, V2 z)
{
    const V2 p = -1.0 / 6 + z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880 +
                 z * (-1.0 / 39916800 + z * (1.0 / 6227020800)))));
    return r + r * z * p;
}

static inline V2 CosPoly(V2 z)
{
    const V2 p = -1.0 / 2 + z * (1.0 / 24 + z * (-1.0 / 720 + z * (1.0 / 40320 +
                 z * (-1.0 / 3628800 + z * (1.0 / 479001600 + z * (-1.0 / 87178291200))))));
    return 1 + z * p;
}

static inline V2 SinCos2(V2 a, long long shift)
{
    const V2 v = Keep(Abs(a) <= EXPR_TRIG_RANGE, a);
    const V2 t = v * kTwoOverPi + kRoundMagic;
    const U2 q = Bits(t) + static_cast<unsigned long long>(shift);  // low bits: k + shift
    const V2 k = t - kRoundMagic;
    const V2 r = ((v - k * kPio2Hi) - k * kPio2Mid) - k * kPio2Lo;
    const V2 z = r * r;
    const U2 odd = q & 1;  // odd quadrants take the cosine polynomial
    V2 m;
    if (odd[0] == odd[1]) {  // both lanes in quadrants of one parity: one polynomial
        m = odd[0] ? CosPoly(z) : SinPoly(r, z);
    } else {
        const V2 sr = SinPoly(r, z), cr = CosPoly(z);
        m = Value((Bits(cr) & -odd) | (Bits(sr) & ~-odd));
    }
    return Value(Bits(m) ^ ((q & 2) << 62));
}

void BlockSinCos(const double* a, double* out, int n, bool cosine)
{
    for (int i = 0; i < n; i += 2)
        Store(out + i, SinCos2(Load(a + i), cosine ? 1 : 0));
}

// A child's values and bounds: its approximated form, or its exact form with
// bounds 0.
static const double* Operand(cBase* node, const double* x, double* buf, double* err, const double** e, int n)
{
    if (node->approx) {
        *e = err;
        return node->resuat(x, buf, err, n);
    }
    *e = kZeros;
    return node->resuat(x, buf, n);
}

const double* cVal::resuat(const double* x, double* buf, double* err, int n)
{
    std::memset(err, 0, sizeof(double) * static_cast<size_t>(n));
    return resuat(x, buf, n);
}

const double* X_Val::resuat(const double* x, double*, double* err, int n)
{
    std::memset(err, 0, sizeof(double) * static_cast<size_t>(n));
    return x;
}

// Other functions and operators keep exact operands exact and give no bound
// for approximated ones (the parser then does not use the approximated form).
const double* cFunc::resuat(const double* x, double* buf, double* err, int n)
{
    const double* e;
    const double* a = Operand(date, x, buf, err, &e, n);
    for (int i = 0; i < n; ++i) {
        err[i] = e[i] == 0 ? 0 : INFINITY;
        buf[i] = fun(a[i]);
    }
    return buf;
}

const double* cOpre::resuat(const double* x, double* buf, double* err, int n)
{
    double right[EXPR_BLOCK], rightErr[EXPR_BLOCK];
    const double *ea, *eb;
    const double* a = Operand(oa, x, buf, err, &ea, n);
    const double* b = Operand(ob, x, right, rightErr, &eb, n);
    for (int i = 0; i < n; ++i) {
        err[i] = ea[i] == 0 && eb[i] == 0 ? 0 : INFINITY;
        buf[i] = fun(a[i], b[i]);
    }
    return buf;
}

// sin and cos, the staples of wave expressions, are called directly.
template <Fun1 F>
class cFuncInline : public cFunc {
public:
    cFuncInline(cBase* arg) : cFunc(arg, F) {}
    double resuat() override { return F(date->resuat()); }
    ~cFuncInline() override {}
    const double* resuat(const double* x, double* buf, int n) override
    {
        const double* a = date->resuat(x, buf, n);
        for (int i = 0; i < n; ++i)
            buf[i] = F(a[i]);
        return buf;
    }
    // |sin(a') - sin(a)| <= |a' - a|, and the same for the cosine.
    const double* resuat(const double* x, double* buf, double* err, int n) override
    {
        const double* e;
        const double* a = Operand(date, x, buf, err, &e, n);
        for (int i = 0; i < n; i += 2) {
            const V2 v = Load(a + i);
            Store(err + i, Unbound(~(Abs(v) <= EXPR_TRIG_RANGE), Load(e + i) + EXPR_TRIG_ERROR));
            Store(buf + i, SinCos2(v, F == fcos ? 1 : 0));
        }
        return buf;
    }
};

static cFunc* NewFunc(Fun1 f, cBase* arg)
{
    cFunc* n;
    if (f == fsin)
        n = new cFuncInline<fsin>(arg);
    else if (f == fcos)
        n = new cFuncInline<fcos>(arg);
    else
        n = new cFunc(arg, f);
    const bool trig = f == fsin || f == fcos;
    n->approx = trig || arg->approx;
    n->bounded = trig ? arg->bounded : !arg->approx;
    return n;
}

static double opAdd(double a, double b) { return a + b; }
static double opSub(double a, double b) { return a - b; }
static double opMul(double a, double b) { return a * b; }
static double opDiv(double a, double b) { return a / b; }
static double opPow(double a, double b) { return b == 2.0 ? a * a : std::pow(a, b); }
static double opLeft(double a, double) { return a; }

// The operators evaluate inline instead of through fun: one indirect call per
// node instead of two, and block loops the compiler can vectorise.
template <Fun2 F>
class cOpreInline : public cOpre {
public:
    cOpreInline(cBase* a, cBase* b) : cOpre(a, b, F) {}
    double resuat() override
    {
        const double a = oa->resuat();
        return F(a, ob->resuat());
    }
    ~cOpreInline() override {}
    const double* resuat(const double* x, double* buf, int n) override
    {
        double right[EXPR_BLOCK];
        const double* a = oa->resuat(x, buf, n);
        const double* b = ob->resuat(x, right, n);
        int i = 0;
        for (; i + 2 <= n; i += 2)
            Store(buf + i, Apply(Load(a + i), Load(b + i)));
        if (i < n)
            buf[i] = F(a[i], b[i]);
        return buf;
    }
    const double* resuat(const double* x, double* buf, double* err, int n) override
    {
        double right[EXPR_BLOCK], rightErr[EXPR_BLOCK];
        const double *ea, *eb;
        const double* a = Operand(oa, x, buf, err, &ea, n);
        const double* b = Operand(ob, x, right, rightErr, &eb, n);
        for (int i = 0; i < n; i += 2) {
            const V2 va = Load(a + i), vb = Load(b + i), xa = Load(ea + i), xb = Load(eb + i);
            const V2 v = Apply(va, vb);
            Store(err + i, Finish(v, Spread(va, xa, vb, xb), xa + xb));
            Store(buf + i, v);
        }
        return buf;
    }

private:
    static V2 Apply(V2 a, V2 b)
    {
        if (F == opAdd)
            return a + b;
        if (F == opSub)
            return a - b;
        if (F == opMul)
            return a * b;
        if (F == opDiv)
            return a / b;
        if (F == opPow) {
            const I2 square = b == 2.0;
            if (square[0] & square[1])
                return a * a;
        }
        return V2{F(a[0], b[0]), F(a[1], b[1])};
    }
    // Bound on |F(a', b') - F(a, b)| in exact arithmetic for |a' - a| <= ea
    // and |b' - b| <= eb; infinity where there is none.
    static V2 Spread(V2 a, V2 ea, V2 b, V2 eb)
    {
        if (F == opAdd || F == opSub)
            return ea + eb;
        if (F == opMul)
            return Abs(a) * eb + Abs(b) * ea + ea * eb;
        if (F == opDiv) {
            // The exact divisor may be 0 unless |b'| > eb.
            const V2 m = Abs(b);
            return Select(m > eb, (Abs(a) * eb + m * ea) / (m * (m - eb)), Splat(INFINITY));
        }
        // Power: the square of an approximated base; other powers of exact
        // operands only.
        const V2 square = 2 * Abs(a) * ea + ea * ea;
        const V2 other = Select(ea == 0, Splat(0), Splat(INFINITY));
        return Select(eb == 0, Select(b == 2.0, square, other), Splat(INFINITY));
    }
    // Bound on the distance of the rounded result v from the exact one, given
    // the spread d before rounding: both roundings add at most 2^-53 |v| each,
    // plus margins for the rounding of the bound itself and for subnormal
    // results. Exact operands (sum of bounds 0) give the exact result; a
    // bound that could hide an overflow is none.
    static V2 Finish(V2 v, V2 d, V2 operandBounds)
    {
        const V2 mag = Abs(v);
        const V2 e = (d + mag * 0x1p-52) * (1 + 0x1p-30) + 1e-300;
        // e + mag fails the comparison when either is large or NaN.
        return Keep(~(operandBounds == 0), Unbound(~(e + mag < 1e300), e));
    }
};

static cOpre* NewOpre(int code, cBase* a, cBase* b, Fun2 f)
{
    cOpre* n;
    bool bounded = a->bounded && b->bounded;
    switch (code) {
    case '+': n = new cOpreInline<opAdd>(a, b); break;
    case '-': n = new cOpreInline<opSub>(a, b); break;
    case '*': n = new cOpreInline<opMul>(a, b); break;
    case '/': n = new cOpreInline<opDiv>(a, b); break;
    case '^': {
        // An approximated base only squared (by a constant exponent 2).
        const cVal* e = dynamic_cast<const cVal*>(b);
        n = new cOpreInline<opPow>(a, b);
        bounded = bounded && !b->approx && (!a->approx || (e && e->date == 2.0));
        break;
    }
    default:
        n = new cOpre(a, b, f);
        bounded = !a->approx && !b->approx;
        break;
    }
    n->approx = a->approx || b->approx;
    n->bounded = bounded;
    return n;
}

static Fun2 OperatorFun(int code)
{
    switch (code) {
    case '+': return opAdd;
    case '-': return opSub;
    case '*': return opMul;
    case '/': return opDiv;
    case '^': return opPow;
    default: return opLeft;
    }
}

static bool IsOperator(int c)
{
    return c == '+' || c == '-' || c == '*' || c == '/' || c == '^' || c == '(' || c == ')';
}
static bool IsNumberChar(int c) { return (c >= '0' && c <= '9') || c == '.'; }
static bool IsLower(int c) { return c >= 'a' && c <= 'z'; }

// Priority on the stack.
static int iop(int code)
{
    switch (code) {
    case '(': return 0;
    case '+': case '-': return 2;
    case '*': case '/': return 4;
    case '^': return 5;
    default: return 8;
    }
}

// Priority arriving.
static int oop(int code)
{
    switch (code) {
    case '(': return 9;
    case ')': return -1;
    case '+': case '-': return 1;
    case '*': case '/': return 3;
    case '^': return 6;
    default: return 7;
    }
}

static double ctod(const char* s)
{
    double v = 0;
    double scale = 0;
    for (; *s; ++s) {
        if (*s == '.') {
            if (scale == 0)
                scale = 0.1;
            continue;
        }
        const int d = *s - '0';
        if (scale == 0) {
            v = v * 10 + d;
        } else {
            v += d * scale;
            scale /= 10;
        }
    }
    return v;
}

void expPreOpt(const char* exp, char* buff, int size)
{
    if (size < 1)
        return;
    std::memset(buff, 0, static_cast<size_t>(size));
    int n = 0;
    int i = 0;
    for (; exp[i] && i < 128; ++i) {
        const char c = exp[i];
        if (c == ' ')
            continue;
        if (c == '-' && (n == 0 || buff[n - 1] == '(')) {
            if (n + 1 >= size)
                break;
            buff[n++] = '0';
        }
        if (n + 1 >= size)
            break;
        buff[n++] = c;
    }
    if (i == 128 && exp[i])
        LOG_WARN(kLogUi, "cat cal point \r");
}

int expr::ParseCount = 0;

// Copies the token starting at pos into carr; returns the position after it.
int expr::strsub(const char* s, int pos)
{
    const unsigned char c0 = static_cast<unsigned char>(s[pos]);
    int end = pos + 1;
    if (IsOperator(c0)) {
    } else if (IsNumberChar(c0)) {
        while (s[end] && IsNumberChar(static_cast<unsigned char>(s[end])))
            ++end;
    } else if (IsLower(c0)) {
        while (s[end] && IsLower(static_cast<unsigned char>(s[end])))
            ++end;
    } else {
        while (s[end]) {
            const unsigned char c = static_cast<unsigned char>(s[end]);
            if (IsOperator(c) || IsNumberChar(c) || IsLower(c))
                break;
            ++end;
        }
    }
    const int len = end - pos;
    std::memcpy(carr, s + pos, static_cast<size_t>(len));
    carr[len] = 0;
    return end;
}

void expr::reduce()
{
    std::unique_ptr<int> op(cop.pop());
    if (!op) {
        err = 1;
        return;
    }
    if (*op > 95) {
        std::unique_ptr<cBase> arg(csul.pop());
        if (!arg) {
            err = 1;
            return;
        }
        const Fun1 f = SearchFunForID(*op)->fun;
        if (cVal* v = dynamic_cast<cVal*>(arg.get()))
            csul.push(new cVal(f(v->date)));  // constant folded once
        else
            csul.push(NewFunc(f, arg.release()));
        return;
    }
    std::unique_ptr<cBase> right(csul.pop());
    std::unique_ptr<cBase> left(csul.pop());
    if (!right || !left) {
        err = 1;
        return;
    }
    const Fun2 f = OperatorFun(*op);
    cVal* a = dynamic_cast<cVal*>(left.get());
    cVal* b = dynamic_cast<cVal*>(right.get());
    if (a && b)
        csul.push(new cVal(f(a->date, b->date)));  // constant folded once
    else
        csul.push(NewOpre(*op, left.release(), right.release(), f));
}

expr::expr(const char* exp) : err(0), xv(0)
{
    ++ParseCount;
    std::memset(carr, 0, sizeof carr);
    std::strncpy(m_str, exp, sizeof m_str - 1);
    m_str[sizeof m_str - 1] = 0;

    int pos = 0;
    while (m_str[pos] && !err) {
        pos = strsub(m_str, pos);
        const unsigned char c = static_cast<unsigned char>(carr[0]);
        if (c >= '0' && c <= '9') {
            csul.push(new cVal(ctod(carr)));
        } else if (IsOperator(c)) {
            while (!cop.isempt() && *cop.getbase() != '(' && oop(c) < iop(*cop.getbase()) && !err)
                reduce();
            if (c == ')')
                delete cop.pop();
            else
                cop.push(new int(c));
        } else if (c == 'x') {
            csul.push(new X_Val(&xv));
        } else {
            cop.push(new int(SearchFunForName(carr)->ID));
        }
    }
    while (!cop.isempt() && !err)
        reduce();
    // Exactly one complete tree must be left.
    if (csul.isempt() || csul.heat->next)
        err = 1;
}

double expr::resuat(double x, bool& Ok)
{
    xv = x;
    if (err) {
        Ok = false;
        return 0;
    }
    Ok = true;
    return csul.getbase()->resuat();
}

void expr::resuat(const double* x, double* out, int n, bool& Ok)
{
    if (n > 0)
        xv = x[n - 1];
    Ok = !err;
    for (int i = 0; i < n; i += EXPR_BLOCK) {
        const int m = n - i < EXPR_BLOCK ? n - i : EXPR_BLOCK;
        if (err) {
            std::memset(out + i, 0, sizeof(double) * static_cast<size_t>(m));
            continue;
        }
        const double* v = csul.getbase()->resuat(x + i, out + i, m);
        if (v != out + i)
            std::memcpy(out + i, v, sizeof(double) * static_cast<size_t>(m));
    }
}

void expr::resuat(const double* x, double* out, double* bound, bool& Ok)
{
    Ok = !err;
    if (err) {
        std::memset(out, 0, sizeof(double) * EXPR_BLOCK);
        std::memset(bound, 0, sizeof(double) * EXPR_BLOCK);
        return;
    }
    xv = x[EXPR_BLOCK - 1];
    const double* v = csul.getbase()->resuat(x, out, bound, EXPR_BLOCK);
    if (v != out)
        std::memcpy(out, v, sizeof(double) * EXPR_BLOCK);
}

// The expression last evaluated, parsed, and its normal form.
static std::unique_ptr<expr> s_expr;
static char s_normal[256];

// Power-up state: nothing parsed yet.
static void ExpressionReset()
{
    s_expr.reset();
    s_normal[0] = '\0';
}
KRV_POWER_UP_RESET(Expression, ExpressionReset);

// A value beyond the float range is as unusable as an infinite one (NaN
// fails the comparison too).
static bool Usable(double v) { return std::fabs(v) <= FLT_MAX; }

// Lanes whose every value within the bound e of v is usable and becomes the
// float that v becomes; the interval is widened by the rounding of its own
// ends, and must not hold 0 (the exact value's zero could have either sign).
typedef float F2 __attribute__((vector_size(8)));

static I2 Decided(V2 v, V2 e)
{
    const V2 w = e * (1 + 0x1p-30) + Abs(v) * 0x1p-51;
    const V2 lo = v - w, hi = v + w;
    const F2 flo = __builtin_convertvector(lo, F2), fhi = __builtin_convertvector(hi, F2);
    const I2 same = __builtin_convertvector(flo == fhi, I2);
    return same & ((lo > 0) | (hi < 0)) & (Abs(lo) <= FLT_MAX) & (Abs(hi) <= FLT_MAX);
}

int CalcExpressionFloat(const char* expstr, float* pData, int len, double start, double end)
{
    if (!s_expr)
        s_expr.reset(new expr("0"));
    expPreOpt(expstr, s_normal, sizeof s_normal);
    if (std::strcmp(s_normal, s_expr->print()) != 0)
        s_expr.reset(new expr(s_normal));
    if (len <= 0)
        return 0;
    std::memset(pData, 0, sizeof(float) * static_cast<size_t>(len));

    expr& e = *s_expr;
    bool ok = false;
    if (start == end) {
        const double v = e.resuat(start, ok);
        return ok && Usable(v) ? 1 : 0;
    }
    const double step = len < 2 ? 0 : (end - start) / (len - 1);
    double x[EXPR_BLOCK], v[EXPR_BLOCK], bound[EXPR_BLOCK];
    for (int i = 0; i < len; i += EXPR_BLOCK) {
        const int m = len - i < EXPR_BLOCK ? len - i : EXPR_BLOCK;
        for (int j = 0; j < m; ++j)
            x[j] = start + (i + j) * step;
        bool usable = true;
        if (e.fast()) {
            for (int j = m; j < EXPR_BLOCK; ++j)
                x[j] = x[m - 1];  // the lanes past the end repeat the last point
            e.resuat(x, v, bound, ok);
            // A decided value is usable; the others are evaluated exactly.
            long long undecided = 0;
            int j = 0;
            for (; j + 2 <= m; j += 2) {
                const I2 d = Decided(Load(v + j), Load(bound + j));
                undecided |= ~d[0] | ~d[1];
            }
            if (j < m)
                undecided |= ~Decided(Splat(v[j]), Splat(bound[j]))[0];
            if (undecided) {
                for (j = 0; j < m; ++j)
                    if (!Decided(Splat(v[j]), Splat(bound[j]))[0]) {
                        v[j] = e.resuat(x[j], ok);
                        usable &= Usable(v[j]);
                    }
            }
        } else {
            e.resuat(x, v, m, ok);
            if (!ok)
                return 0;
            for (int j = 0; j < m; ++j)
                usable &= Usable(v[j]);
        }
        if (usable) {
            int j = 0;
            for (; j + 2 <= m; j += 2) {
                const F2 f = __builtin_convertvector(Load(v + j), F2);
                std::memcpy(pData + i + j, &f, sizeof f);
            }
            if (j < m)
                pData[i + j] = static_cast<float>(v[j]);
            continue;
        }
        // The samples before the first unusable point stay written.
        for (int j = 0; j < m; ++j) {
            if (!Usable(v[j]))
                return 0;
            pData[i + j] = static_cast<float>(v[j]);
        }
    }
    return 1;
}
