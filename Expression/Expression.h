// Expression evaluator: a formula in x, parsed once into a tree of small
// polymorphic nodes and evaluated for every x.
//
// The text is normalised (blanks dropped, unary minus made 0 - ...), split
// into tokens and turned into a tree by a two-stack operator-precedence
// parser. A malformed text never yields a tree that is evaluated: the parser
// marks it and every evaluation reports failure. The wave-table generation
// samples expressions through CalcExpressionFloat, which keeps one parsed
// expression and re-parses only when the normalised text changes. Not safe
// for two callers at once (callers hold param_mutex).
//
// Every node also evaluates a block of up to EXPR_BLOCK points at once (its
// children into small arrays, then its own operation over the array), so the
// tree walk and the virtual calls are paid once per block; each point's value
// is exactly the one the point form gives.
//
// Sine and cosine dominate wave expressions, and the C library's are costly.
// A second block form takes them from a short polynomial, two points at a
// time, and carries with every value a bound on its distance from the value
// of the point form, through +, -, *, / and squares. The sampling keeps a
// value whose whole bound rounds to one float and evaluates the rare other
// points by the point form, so the samples are those of the point form.
#pragma once

enum { EXPR_BLOCK = 64 };  // points per block evaluation

// Sine (cosine when cosine is set) of a[0 .. n-1] into out, n even, by the
// polynomial: within EXPR_TRIG_ERROR of the C library's value where
// |a| <= EXPR_TRIG_RANGE.
void BlockSinCos(const double* a, double* out, int n, bool cosine);
extern const double EXPR_TRIG_ERROR;
extern const double EXPR_TRIG_RANGE;

// Evaluation node.
class cBase {
public:
    virtual double resuat() = 0;
    virtual ~cBase() {}
    // Values at x[0 .. n-1] (n <= EXPR_BLOCK); returns them in buf or in an
    // array of the node's own (x itself for the variable).
    virtual const double* resuat(const double* x, double* buf, int n) = 0;
    // Approximated block form of a node with approx set, n even: the values
    // (in buf, or an array of the node's own) and in err a bound on the
    // distance of each from the exact one (infinity: none).
    virtual const double* resuat(const double* x, double* buf, double* err, int n) = 0;

    bool approx = false;   // the approximated form differs from the exact one
    bool bounded = true;   // ... and bounds its values (set by the parser)
};

// Constant.
class cVal : public cBase {
public:
    explicit cVal(double v) : date(v) {}
    double resuat() override { return date; }
    ~cVal() override {}
    const double* resuat(const double* x, double* buf, int n) override;
    const double* resuat(const double* x, double* buf, double* err, int n) override;
    double date;
};

// The variable x.
class X_Val : public cBase {
public:
    explicit X_Val(const double* x) : date(x) {}
    double resuat() override { return *date; }
    ~X_Val() override {}
    const double* resuat(const double* x, double* buf, int n) override;
    const double* resuat(const double* x, double* buf, double* err, int n) override;
    const double* date;
};

typedef double (*Fun1)(double);
typedef double (*Fun2)(double, double);

// One-argument function; owns its argument.
class cFunc : public cBase {
public:
    cFunc(cBase* arg, Fun1 f) : date(arg), fun(f) {}
    double resuat() override { return fun(date->resuat()); }
    ~cFunc() override { delete date; }
    const double* resuat(const double* x, double* buf, int n) override;
    const double* resuat(const double* x, double* buf, double* err, int n) override;
    cBase* date;
    Fun1 fun;
};

// Binary operator; owns both operands.
class cOpre : public cBase {
public:
    cOpre(cBase* a, cBase* b, Fun2 f) : oa(a), ob(b), fun(f) {}
    double resuat() override { return fun(oa->resuat(), ob->resuat()); }
    ~cOpre() override
    {
        delete oa;
        delete ob;
    }
    const double* resuat(const double* x, double* buf, int n) override;
    const double* resuat(const double* x, double* buf, double* err, int n) override;
    cBase* oa;
    cBase* ob;
    Fun2 fun;
};

template <class T>
struct cNote {
    T* date;
    cNote* next;
};

// Singly linked stack that owns its items.
template <class T>
class cLink {
public:
    cLink() : heat(nullptr) {}
    ~cLink()
    {
        while (heat) {
            cNote<T>* n = heat;
            heat = n->next;
            delete n->date;
            delete n;
        }
    }
    cLink(const cLink&) = delete;
    cLink& operator=(const cLink&) = delete;
    void push(T* item) { heat = new cNote<T>{item, heat}; }
    // Top item handed to the caller, nullptr when empty.
    T* pop()
    {
        if (!heat)
            return nullptr;
        cNote<T>* n = heat;
        T* item = n->date;
        heat = n->next;
        delete n;
        return item;
    }
    T* getbase() const { return heat ? heat->date : nullptr; }
    bool isempt() const { return heat == nullptr; }

    cNote<T>* heat;
};

struct Fun_Enum {
    int ID;
    const char* name;
    Fun1 fun;
};

extern const Fun_Enum FunTable[18];
extern const Fun_Enum FunEnumNull;

const Fun_Enum* SearchFunForName(const char* name);
const Fun_Enum* SearchFunForID(int ID);

// Tangent, NaN only at its poles.
double mytan(double x);

class expr {
public:
    explicit expr(const char* exp);
    expr(const expr&) = delete;
    expr& operator=(const expr&) = delete;
    // Value at x; Ok false (and 0) when the expression did not parse.
    double resuat(double x, bool& Ok);
    // Values at x[0 .. n-1] into out (any n); Ok as for one point.
    void resuat(const double* x, double* out, int n, bool& Ok);
    // Approximated values at the EXPR_BLOCK points of x with their bounds in
    // err (see cBase); only when fast().
    void resuat(const double* x, double* out, double* err, bool& Ok);
    // Whether the approximated form applies and pays: the tree has a sine or
    // cosine and bounds every value above it.
    bool fast() const { return !err && csul.getbase()->approx && csul.getbase()->bounded; }
    const char* print() const { return m_str; }
    int error() const { return err; }

    static int ParseCount;  // expressions built so far (the cache's witness)

private:
    int strsub(const char* s, int pos);
    void reduce();

    char m_str[256];
    char carr[256];
    cLink<cBase> csul;
    cLink<int> cop;
    int err;
    double xv;
};

// Normalises exp into buff of size bytes (always terminated).
void expPreOpt(const char* exp, char* buff, int size);

// Samples the expression over x = start .. end into pData[0 .. len-1];
// 1 on success, 0 when it does not parse or a value is not finite.
int CalcExpressionFloat(const char* expstr, float* pData, int len, double start, double end);
