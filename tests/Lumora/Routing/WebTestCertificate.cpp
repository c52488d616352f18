#include "WebTestCertificate.h"

namespace webtestcert {

QByteArray certificatePem()
{
    return QByteArrayLiteral(
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDcDCCAligAwIBAgIUOx68X+noITi4gIe5JWe1aJiH528wDQYJKoZIhvcNAQEL\n"
    "BQAwLzESMBAGA1UEAwwJbG9jYWxob3N0MRkwFwYDVQQKDBBMdW1vcmEgd2ViIHRl\n"
    "c3RzMCAXDTI2MTIxNDExNTU1NloYDzIxMjYxMTIwMTE1NTU2WjAvMRIwEAYDVQQD\n"
    "DAlsb2NhbGhvc3QxGTAXBgNVBAoMEEx1bW9yYSB3ZWIgdGVzdHMwggEiMA0GCSqG\n"
    "SIb3DQEBAQUAA4IBDwAwggEKAoIBAQDPTlbPkWYl6Zc8h7IuBQRygKPuV8F4fmAG\n"
    "oR4KRAXCbAYdSyEAtfPf+rSlJ2TSlbYG6lHNXICbugIQtw8VVlVQO7I59roC1Doi\n"
    "++wpZPFFvqniiuyc5Tj5AhKjoBu61i4Cbpy3bqYfWDz+LoZg9WfOxOCdf084O3c8\n"
    "xvtOuzI0gDkq1GmmPEDwikp3OlLlhKGWoY5o3HlgP05YpJx8Uc/L4pbyXUjggN6y\n"
    "5EK7hCxoVkv75O7v+P6rvMM3RdN+vkOGo8PEta1IineKLMhmsR6w5mZdrJ0U39KB\n"
    "mAmxoQdUspHscIQVftkcmpY+EqO9giVt+df4b7L8+S4GTifknFpXAgMBAAGjgYEw\n"
    "fzAdBgNVHQ4EFgQUEx1xNQAHXvgATYxzSvCfuUi+iqwwHwYDVR0jBBgwFoAUEx1x\n"
    "NQAHXvgATYxzSvCfuUi+iqwwGgYDVR0RBBMwEYIJbG9jYWxob3N0hwR/AAABMAwG\n"
    "A1UdEwEB/wQCMAAwEwYDVR0lBAwwCgYIKwYBBQUHAwEwDQYJKoZIhvcNAQELBQAD\n"
    "ggEBACzFTshu6O8lFAeIEB5GDvLe3qhyQxQwqX0C3PZwousm4QxqHGQf5QRASUI8\n"
    "Zepr5LfMhORf2VKWLIIh5Vs7SOiU1pql7hXekAs3bJ5w/I5UMkV9yl1i1nZRGA2+\n"
    "QkbVcoVcV2doyMwIYluIF9/YsUZj4L+Kr6PA8IRh3vnb7eSn2DgFn6x+Z141wBUk\n"
    "URew6Cfckv1QdB+hSLr9nX/ou7zPg0uncJJlCvIw4hMk8CuGmbX6pBkwfFhfDx/T\n"
    "82mlnCinxLOtuT+pg9fTr4oTNk2812QvfJiBDR/qFZKd9PPhhFBBPGiRFY2dv4++\n"
    "MFPxIKBb58+vaeMqmOxwjITGdAI=\n"
    "-----END CERTIFICATE-----\n");
}

QByteArray privateKeyPem()
{
    return QByteArrayLiteral(
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQDPTlbPkWYl6Zc8\n"
    "h7IuBQRygKPuV8F4fmAGoR4KRAXCbAYdSyEAtfPf+rSlJ2TSlbYG6lHNXICbugIQ\n"
    "tw8VVlVQO7I59roC1Doi++wpZPFFvqniiuyc5Tj5AhKjoBu61i4Cbpy3bqYfWDz+\n"
    "LoZg9WfOxOCdf084O3c8xvtOuzI0gDkq1GmmPEDwikp3OlLlhKGWoY5o3HlgP05Y\n"
    "pJx8Uc/L4pbyXUjggN6y5EK7hCxoVkv75O7v+P6rvMM3RdN+vkOGo8PEta1IineK\n"
    "LMhmsR6w5mZdrJ0U39KBmAmxoQdUspHscIQVftkcmpY+EqO9giVt+df4b7L8+S4G\n"
    "TifknFpXAgMBAAECggEABA26mdV0g2JFcEwQ+mBjvV9xlSwHHvWNqCOHZFj/KdWV\n"
    "6wW4j/x+187dsGsMSCfgRtNXJSZdZ24kMzJ5K4gkI+z+565A5eRDfMKjVA3iv+Pi\n"
    "C4l+5fR/gDL/rU5orGcawDZsfxO9UNiXXLsJKqUx0fO8lqfSIz3ab4hOirQTX75n\n"
    "HVkrRl0Zpkv6tdv3D4CEvnpNyqE2YQiibupwTk4BZ+eYHzCIUQ9bGg1QBHeEqktW\n"
    "r9t29jYOqGXD5X+ncS0KQDbgUsjUb/mER4u0LE6WDdcPl0wEpJI6RaI9PwmXyW4l\n"
    "VrnPPlFpPhHEPmHR/DvUUZHP8WV1pVpwfVDbXiv35QKBgQDnWPtZDJFVhEmK9GJZ\n"
    "Jb9++Abxj4Y51dbWNdpy2UR5Ee8btklvxvIZuVIXvGh3yywGtNffMBFB1ppIMFT0\n"
    "a63xCg2NToOVpVrjjke/mTFTJ0suU88IP+f6lrShwy6zL0UhutivCXLAG42PhVOX\n"
    "SgWSvXNbzBflucrKgR8eN+XxUwKBgQDlZYSjnxYXZFYfIZ9bpBYw508ls64kuQz7\n"
    "q/RebScqmJcVmNaEx7gWspJBA8usQt7DSmqwIGNrPLqLJ8rT6+nIMqXjBv7O3KCx\n"
    "1iRqlgMrPXj5CnFrj/mSoF+Vn18WHUAjNaieYrb8PeC3L2T7D4pyP26CuUwbaIU3\n"
    "65gthuO+bQKBgHBvW4DUzdFdAI0K5r1iziW8D0vZMCftmIL1G1zT4SZiI+448onj\n"
    "i4ga/B3TEIaf9J6xx3SOHOT9km/hJXjA2IGcHCf/742MFpcfcBlbL5C1OSGj06uz\n"
    "u1+bXOB9RrYJFDUnZOX01pMtEOieqJiPfhPqBSWpFDguyrMOe/wouJVHAoGAa6PX\n"
    "OW/Mze0m/DSqsjWstAXV/bryXAj5Lp7ha+2ME1DGlDvDbUrJ9tyUBC3jxFEcdkbV\n"
    "CRAplohIgEOLySVJ7cbWUFFX/3lHbistq1X45rFRsopT7kUAtuzJ7Ut7MsVG8z6a\n"
    "gLeRZYsjhtGWcLg6HqHlGTIZpELHQBYssjA5bYECgYEAwaG4Ap8LpAC+EzFj889Y\n"
    "xktActBQe0CUL27W4Rx99RWDqylFR1TwjxLAl//SUWUX8vudzo/02c9s0lmJ+IWz\n"
    "OgDNkSI+G/ZKOW0GallexHFcHoBDpQu//IZGLMv5k2LaXao1vjWbspiJFo4qq5zF\n"
    "T9TrOjLWunZPs8+QJvckwF0=\n"
    "-----END PRIVATE KEY-----\n");
}

} // namespace webtestcert
