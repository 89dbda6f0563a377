#include "ParserFactory.h"

#include "CtMesg.h"
#include "KlvTokens.h"

ParserFactory *ParserFactory::getInstance() {
    static ParserFactory factory;
    return &factory;
}

void ParserFactory::registerCreateMethod(U16 tokenId, ParserCreateMethod method) {
    if (tokenId < MAX_PARSER_TOKENS)
        createMethods_[tokenId] = method;
    else
        PRINT_MESSAGE(MSGID_PARSER_INVALIDTKN_W_MAX, static_cast<int>(tokenId), static_cast<int>(MAX_PARSER_TOKENS));
}

Parser *ParserFactory::create(U16 tokenId) {
    if (tokenId >= MAX_PARSER_TOKENS || !createMethods_[tokenId])
        return nullptr;
    return createMethods_[tokenId](tokenId);
}

void initParserLib() {
    static bool done = false;
    if (done)
        return;
    done = true;
    ParserFactoryRegistration<AppVersionParser> registration;
}

bool TokenValidator::validateTokenList(ArrayList<Token *> *, ArrayList<Token *> *) { return true; }

Parser::Parser(U16 tokenId)
    : masterTokenListPtr_(nullptr), handlerMethodIndex_(0), ctlDisplayIdList_(4), tokenId_(tokenId) {
    defaultMethod_ = makeFunctor(static_cast<TokenHandlerMethod *>(nullptr), *this, &Parser::defaultMethod);
    registerTokenHandlerMethod(
        tokenId_, makeFunctor(static_cast<TokenHandlerMethod *>(nullptr), *this, &Parser::handleFirstToken));
    registerTokenHandlerMethod(TOKEN_ADAPTER,
                               makeFunctor(static_cast<TokenHandlerMethod *>(nullptr), *this, &Parser::handleTokenA));
    registerTokenHandlerMethod(
        TOKEN_ALL_ADAPTER, makeFunctor(static_cast<TokenHandlerMethod *>(nullptr), *this, &Parser::handleTokenAAll));
}

Parser::~Parser() {
    deleteTokenList(masterTokenListPtr_);
    masterTokenListPtr_ = nullptr;
}

void Parser::registerTokenHandlerMethod(U16 tokenId, TokenHandlerMethod method) {
    if (handlerMethodIndex_ >= MAX_TOKEN_HANDLER_METHODS)
        return;
    list_[handlerMethodIndex_].tokenId = tokenId;
    list_[handlerMethodIndex_].method = method;
    ++handlerMethodIndex_;
}

TokenHandlerMethod Parser::findTokenHandlerMethod(U16 tokenId) {
    for (int i = static_cast<int>(handlerMethodIndex_) - 1; i >= 0; --i)
        if (list_[i].tokenId == tokenId)
            return list_[i].method;
    return defaultMethod_;
}

int Parser::parseTokenList(ArrayList<Token *> *tokens) {
    if (tokens == nullptr)
        return 0;
    for (U16 i = 0; i < tokens->getCount(); ++i) {
        Token *t = tokens->get(i);
        if (t->isProcessed())
            continue;
        int rc = findTokenHandlerMethod(t->getTokenId())(tokens, static_cast<unsigned char>(i));
        if (rc != 0)
            return rc;
    }
    return 0;
}

int Parser::handleFirstToken(ArrayList<Token *> *tokens, unsigned char index) {
    Token *t = tokens->get(index);
    if (t->getTokenId() != tokenId_)
        return -1;
    t->setProcessedFlag(true);
    return 0;
}

int Parser::handleTokenAAll(ArrayList<Token *> *tokens, unsigned char index) {
    Token *t = tokens->get(index);
    if (t->getTokenId() != TOKEN_ALL_ADAPTER)
        return -1;
    ctlDisplayIdList_.add(252);
    t->setProcessedFlag(true);
    return 0;
}

int Parser::handleTokenA(ArrayList<Token *> *tokens, unsigned char index) {
    Token *t = tokens->get(index);
    if (t->getTokenId() != TOKEN_ADAPTER)
        return -1;
    t->setProcessedFlag(true);
    for (U16 i = static_cast<U16>(index + 1); i < tokens->getCount(); ++i) {
        Token *n = tokens->get(i);
        if (n->getTokenId() != TOKEN_NUMBER)
            break;
        TokenValueInt *v = dynamic_cast<TokenValueInt *>(n->getTokenValue());
        if (v == nullptr) {
            PRINT_MESSAGE(MSGID_COMMON_DYNAMICCASTFAIL, 0, "TokenValueInt");
            return -1;
        }
        if (v->getValue() < 0 || v->getValue() > 250) {
            PRINT_MESSAGE(MSGID_COMMON_ANYSTR, "Invalid Adapter number.\n");
            return -1;
        }
        ctlDisplayIdList_.add(static_cast<unsigned char>(v->getValue()), true);
        n->setProcessedFlag(true);
    }
    return 0;
}

int Parser::defaultMethod(ArrayList<Token *> *tokens, unsigned char index) {
    Token *t = tokens->get(index);
    TokenValueInt *v = dynamic_cast<TokenValueInt *>(t->getTokenValue());
    if (t->getTokenId() == TOKEN_NUMBER && v != nullptr)
        PRINT_MESSAGE(MSGID_PARSER_INVALIDOPTION_NUM, v->getValue());
    else
        PRINT_MESSAGE(MSGID_PARSER_INVALIDOPTION_STR,
                      t->getTokenValue() != nullptr ? t->getTokenValue()->toString().c_str() : "");
    return 0;
}

AppVersionParser::AppVersionParser(U16 tokenId) : Parser(tokenId) {
    masterTokenListPtr_ = new ArrayList<Token *>(4);
    masterTokenListPtr_->add(new Token(TOKEN_APPVERSION, new TokenValueStr("v")));
    const U16 ids[] = {TOKEN_APPVERSION, TOKEN_HELP, TOKEN_HELP_SHT, TOKEN_Q_MARK};
    for (U16 id : ids)
        registerTokenHandlerMethod(id, makeFunctor(static_cast<TokenHandlerMethod *>(nullptr), *this,
                                                   &AppVersionParser::handleAppVersionToken));
}

Parser *AppVersionParser::create(unsigned short tokenId) { return new AppVersionParser(tokenId); }

ArrayList<unsigned short> *AppVersionParser::getSupportedTokenId() {
    ArrayList<unsigned short> *ids = new ArrayList<unsigned short>(5);
    ids->add(TOKEN_APPVERSION);
    ids->add(TOKEN_HELP);
    ids->add(TOKEN_HELP_SHT);
    ids->add(TOKEN_Q_MARK);
    ids->add(TOKEN_LEGACY);
    return ids;
}

int AppVersionParser::handleAppVersionToken(ArrayList<Token *> *tokens, unsigned char index) {
    Token *t = tokens->get(index);
    U16 id = t->getTokenId();
    if (id != TOKEN_APPVERSION && id != TOKEN_HELP && id != TOKEN_HELP_SHT && id != TOKEN_Q_MARK)
        return -1;
    t->setProcessedFlag(true);
    if (static_cast<U16>(index + 1) >= tokens->getCount())
        return -1;
    for (U16 i = static_cast<U16>(index + 1); i < tokens->getCount(); ++i) {
        Token *n = tokens->get(i);
        switch (n->getTokenId()) {
        case TOKEN_ADAPTER:
            n->setProcessedFlag(false);
            return 0;
        case TOKEN_LEGACY:
            n->setProcessedFlag(true);
            break;
        case TOKEN_ALPHANUM_CONSTANT:
            helpCmd_ = n->getTokenValue() != nullptr ? n->getTokenValue()->toString() : "";
            n->setProcessedFlag(true);
            return 0;
        default:
            return -1;
        }
    }
    return 0;
}

ArrayList<ParsedObject *> *AppVersionParser::parse(ArrayList<Token *> *tokens) {
    if (!TokenValidator::validateTokenList(masterTokenListPtr_, tokens))
        return nullptr;
    ArrayList<ParsedObject *> *out = new ArrayList<ParsedObject *>(4);
    if (tokenId_ == TOKEN_APPVERSION) {
        parseTokenList(tokens);
        if (ctlDisplayIdList_.getCount() == 0) {
            out->add(new AppVersionParsedObject(tokenId_, helpCmd_, DISPLAY_ID_UNKNOWN));
        } else {
            for (U16 i = 0; i < ctlDisplayIdList_.getCount(); ++i)
                out->add(new AppVersionParsedObject(tokenId_, helpCmd_, ctlDisplayIdList_.get(i)));
        }
        return out;
    }
    if (parseTokenList(tokens) == -1)
        helpCmd_ = "default";
    out->add(new AppVersionParsedObject(tokenId_, helpCmd_, 0));
    return out;
}
