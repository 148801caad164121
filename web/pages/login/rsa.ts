// The RSA library as a script of its own (rsa-*.js), imported only when a password is encrypted.
export { JSEncrypt } from 'jsencrypt';
